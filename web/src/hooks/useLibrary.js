import { useCallback, useRef, useState } from 'react';
import { addEntry, entryFromJob, removeEntry, sanitizeLibrary } from '../lib/library.js';
import { readFlag, readJson, removeKey, writeJson } from '../lib/storage.js';

// The last completed jobs, kept across restarts.
export function useLibrary() {
  const [library, setLibraryState] = useState(() => sanitizeLibrary(readJson('library')));
  const [libOpen, setLibOpen] = useState(() => readFlag('libOpen'));
  const current = useRef(library);

  const commit = useCallback((list) => {
    current.current = list;
    if (list.length > 0) writeJson('library', list);
    else removeKey('library');
    setLibraryState(list);
  }, []);

  const addToLibrary = useCallback(
    (job) => commit(addEntry(current.current, entryFromJob(job, Date.now()))),
    [commit],
  );

  const removeLibraryEntry = useCallback(
    (id, completedAt) => commit(removeEntry(current.current, id, completedAt)),
    [commit],
  );

  const clearLibrary = useCallback(() => {
    if (window.confirm('라이브러리를 비우시겠습니까?')) commit([]);
  }, [commit]);

  const toggleLibOpen = useCallback(() => setLibOpen((open) => !open), []);

  return { library, libOpen, toggleLibOpen, addToLibrary, removeLibraryEntry, clearLibrary };
}
