import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import App from './App.jsx';
import { startMotion } from './lib/motion.js';
import './styles.css';

startMotion();

// Rendered at once rather than in a later task: the window's first frame already shows the
// checking screen instead of the bare backdrop, and the start-up effects (the tool check first)
// run before that frame is painted, so the back end starts its checks a frame or two sooner.
const root = createRoot(document.getElementById('root'));
flushSync(() => {
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
