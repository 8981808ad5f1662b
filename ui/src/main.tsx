import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './components/AppRoot';
import './index.css';
import { showWindowAtStart } from './startup';

showWindowAtStart();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
