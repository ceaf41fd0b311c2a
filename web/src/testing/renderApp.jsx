import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import App from '../App.jsx';
import { installFakeBackend } from './fakeBackend.js';

export const sampleInfo = (over = {}) => ({
  title: '테스트 영상',
  duration: 212,
  thumbnail: 'https://i.ytimg.com/vi/x/hq.jpg',
  uploader: '업로더',
  view_count: 15000,
  max_height: 1080,
  max_fps: 59.94,
  max_abr: 129.5,
  max_vcodec: 'H.264',
  max_acodec: 'Opus',
  is_live: false,
  chapter_count: 0,
  ...over,
});

// Renders the page in strict mode over a fresh fake back end; `script` prepares the fake first.
export function renderApp(script = () => {}) {
  const fake = installFakeBackend(window);
  script(fake);
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  const rerender = () =>
    view.rerender(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  return { fake, ...view, rerender };
}

export const LONG = { timeout: 4000 };

export const linkField = () => screen.getByPlaceholderText('링크를 복사하거나 끌어다 놓으세요');

// Types a link and waits for its video card. The wait looks for a heading by its text: a role
// query, run on every poll and every change of the page, weighs every element each time.
export async function lookUp(fake, url, info = sampleInfo()) {
  fake.answer('get_video_info', info);
  fireEvent.change(linkField(), { target: { value: url } });
  await screen.findByText(info.title, { selector: 'h1, h2, h3, h4, h5, h6' }, LONG);
}

export async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}
