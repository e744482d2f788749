// What the search of many tiles works on and what the page says about it:
// the dialog's choice of tiles (as the command line's --tiles takes a
// list), and the run's progress as the status line gives it.

import { TILE_COUNT, EMPTY_SCORE, scoresOf } from './records.js';

export const DEFAULT_EFFORT = 200;
export const MAX_EFFORT = 1000000;

// "0-99,250,4000-4010": the tiles in ascending order, each once; null for
// an empty item, a non-number, a range that ends before it starts or a
// tile above 8700.
export function parseTileSpec(text) {
  const tiles = new Set();
  for (const item of text.split(',')) {
    const dash = item.indexOf('-');
    const parts = dash < 0 ? [item, item] : [item.slice(0, dash), item.slice(dash + 1)];
    if (!parts.every((p) => /^[0-9]+$/.test(p))) return null;
    const [first, last] = parts.map(Number);
    if (last < first || last > TILE_COUNT - 1) return null;
    for (let t = first; t <= last; t++) tiles.add(t);
  }
  return [...tiles].sort((a, b) => a - b);
}

const CHOSEN = {
  all: () => true,
  unexplained: (s) => s === EMPTY_SCORE,
  notExact: (s) => s !== 0,
};

// The tiles a choice ('all', 'unexplained', 'notExact' or 'list' with its
// text) names, ascending; null for a list that is not understood.
export function chosenTiles(choice, list, table) {
  if (choice === 'list') return parseTileSpec(list);
  const scores = scoresOf(table);
  const tiles = [];
  for (let t = 0; t < TILE_COUNT; t++) if (CHOSEN[choice](scores[t])) tiles.push(t);
  return tiles;
}

export function countChoice(choice, table) {
  const scores = scoresOf(table);
  let n = 0;
  for (let t = 0; t < TILE_COUNT; t++) if (CHOSEN[choice](scores[t])) n++;
  return n;
}

// "45 с", "2 мин 05 с", "1 ч 03 мин".
export function durationText(seconds) {
  const s = Math.round(Math.max(0, seconds));
  const two = (n) => String(n).padStart(2, '0');
  if (s < 60) return `${s} с`;
  if (s < 3600) return `${Math.floor(s / 60)} мин ${two(s % 60)} с`;
  return `${Math.floor(s / 3600)} ч ${two(Math.floor(s / 60) % 60)} мин`;
}

// "Подбор всех: 120 из 400, улучшено 30, точно 25, ещё ≈ 2 мин 05 с"; the
// time left is the pace so far, once a tile is done.
export function batchProgressText({ total, done, improved, exact, seconds }) {
  let text = `Подбор всех: ${done} из ${total}, улучшено ${improved}, точно ${exact}`;
  if (done > 0 && done < total) text += `, ещё ≈ ${durationText((seconds * (total - done)) / done)}`;
  return text;
}

export function batchEndText({ total, done, improved, exact, seconds }, stopped) {
  return `${stopped ? 'Подбор всех остановлен: ' : 'Подбор всех завершён: '}${done} из ${total}, ` +
    `улучшено ${improved}, точно ${exact} за ${durationText(seconds)}`;
}
