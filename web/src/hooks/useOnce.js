import { useEffect, useEffectEvent, useRef } from 'react';

// Runs `fn` after the first render only, also when strict mode replays the component's effects:
// start-up calls to the back end go out once.
export function useOnce(fn) {
  const done = useRef(false);
  const run = useEffectEvent(fn);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    run();
  }, []);
}
