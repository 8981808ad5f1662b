import { invoke } from '../bridge/bridge';
import type { AppManifest, KitSettings } from './types';

// One method per kit command, each returning the command's promise unchanged.
export const kitApi = {
  getManifest: () => invoke<AppManifest>('kit_get_manifest', {}),
  getSettings: () => invoke<KitSettings>('kit_get_settings', {}),
};
