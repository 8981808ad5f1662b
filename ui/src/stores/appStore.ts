import { create } from 'zustand';
import { kitApi } from '../api/kitApi';
import type { AppManifest, KitSettings } from '../api/types';
import { errorText } from '../lib/errorText';

export interface AppState {
  initialized: boolean;
  initError: string | null;
  manifest: AppManifest | null;
  settings: KitSettings | null;
  init: () => Promise<void>;
}

export const useAppStore = create<AppState>()((set) => ({
  initialized: false,
  initError: null,
  manifest: null,
  settings: null,
  init: async () => {
    try {
      const [manifest, settings] = await Promise.all([kitApi.getManifest(), kitApi.getSettings()]);
      set({ initialized: true, initError: null, manifest, settings });
    } catch (reason) {
      // Earlier values stay, so a failed retry does not blank what was loaded.
      set({ initialized: true, initError: errorText(reason) });
    }
  },
}));
