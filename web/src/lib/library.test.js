// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { addEntry, entryFromJob, removeEntry, sanitizeLibrary } from './library.js';

const entry = (id, completedAt = 1) => ({
  id,
  title: `t${id}`,
  thumbnail: '',
  formatLabel: 'l',
  outputDir: '/o',
  completedAt,
});

describe('library list', () => {
  it('builds an entry from a job in field order', () => {
    const e = entryFromJob(
      { id: 'a', info: { title: 'T', thumbnail: 'https://i/1.jpg' }, formatLabel: 'F', outputDir: '/d' },
      42,
    );
    expect(Object.entries(e)).toEqual([
      ['id', 'a'],
      ['title', 'T'],
      ['thumbnail', 'https://i/1.jpg'],
      ['formatLabel', 'F'],
      ['outputDir', '/d'],
      ['completedAt', 42],
    ]);
  });

  it.each([
    ['a title that is no text', { title: { text: 'T' }, thumbnail: 'https://i/1.jpg' }, '', 'https://i/1.jpg'],
    ['a missing picture', { title: 'T', thumbnail: null }, 'T', ''],
    ['no video information', undefined, '', ''],
  ])('keeps texts only from %s, so the entry survives a reload', (_, info, title, thumbnail) => {
    const e = entryFromJob({ id: 'a', info, formatLabel: 'F', outputDir: '/d' }, 42);
    expect(e).toMatchObject({ title, thumbnail });
    expect(sanitizeLibrary([e])).toEqual([e]);
  });

  it('puts the newest first, lists a job once and keeps thirty', () => {
    let list = [];
    for (let i = 1; i <= 31; i += 1) list = addEntry(list, entry(String(i), i));
    expect(list).toHaveLength(30);
    expect(list[0].id).toBe('31');
    expect(list.at(-1).id).toBe('2');
    list = addEntry(list, entry('10', 99));
    expect(list.filter((e) => e.id === '10')).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: '10', completedAt: 99 });
  });

  it('removes only the entry with both id and time', () => {
    const list = [entry('a', 1), entry('b', 2), entry('c', 3)];
    expect(removeEntry(list, 'b', 2).map((e) => e.id)).toEqual(['a', 'c']);
    expect(removeEntry(list, 'b', 9)).toHaveLength(3);
  });
});

describe('sanitizeLibrary', () => {
  it.each([[null], [{ a: 1 }], ['[]'], [7], [undefined]])('reads %j as empty', (value) => {
    expect(sanitizeLibrary(value)).toEqual([]);
  });

  it('drops entries of the wrong shape and keeps the rest in order', () => {
    const good = [entry('a'), entry('b')];
    const value = [good[0], null, 'x', { ...entry('c'), title: 5 }, { ...entry('d'), completedAt: '1' }, good[1]];
    expect(sanitizeLibrary(value)).toEqual(good);
  });

  it('cuts a longer list to thirty', () => {
    expect(sanitizeLibrary(Array.from({ length: 40 }, (_, i) => entry(String(i))))).toHaveLength(30);
  });
});
