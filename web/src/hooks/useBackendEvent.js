import { useEffect, useEffectEvent } from 'react';
import { listen } from '../bridge.js';

// Listens to a back-end event for the component's lifetime; the handler gets the payload.
export function useBackendEvent(name, handler) {
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    let active = true;
    let stop = null;
    listen(name, (event) => {
      if (active) onEvent(event.payload);
    }).then(
      (unlisten) => {
        if (active) stop = unlisten;
        else unlisten();
      },
      () => {},
    );
    return () => {
      active = false;
      if (stop) stop();
    };
  }, [name]);
}
