import { useEffect } from 'react';
import { writeString } from '../lib/storage.js';

// Writes a text to storage at start and whenever it changes.
export function useStoredValue(key, text) {
  useEffect(() => {
    writeString(key, text);
  }, [key, text]);
}
