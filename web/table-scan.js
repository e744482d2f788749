// Scans of the record table for the status line and the commands that
// pick a tile: the set's progress, the next unexplained tile, the random
// worst tile and a typed tile number.

import { TILE_COUNT, EMPTY_SCORE, scoresOf } from './records.js';

export const LAST_TILE = TILE_COUNT - 1;
export const DEFAULT_TILE = 249;

export function countProgress(table) {
  const scores = scoresOf(table);
  let exact = 0;
  let explained = 0;
  for (let t = 0; t < TILE_COUNT; t++) {
    const s = scores[t];
    if (s === 0) exact++;
    if (s !== EMPTY_SCORE) explained++;
  }
  return { exact, explained };
}

// The nearest tile after `from` (before it when !forward), wrapping around
// and ending at `from` itself, whose score is not 0; null when every tile
// is exact.
export function nextUnexplained(table, from, forward) {
  const scores = scoresOf(table);
  let t = from % TILE_COUNT;
  for (let n = 0; n < TILE_COUNT; n++) {
    t = forward ? (t + 1) % TILE_COUNT : (t + TILE_COUNT - 1) % TILE_COUNT;
    if (scores[t] !== 0) return t;
  }
  return null;
}

// The random jump's range of positions: 0..260.
export const RANDOM_WORST_RANGE = 261;

// The tile at position k of the tiles with a non-zero score, by decreasing
// score (unsigned), ties by increasing number; tile 0 when fewer than k + 1
// tiles have a non-zero score.
export function pickRandomWorst(table, k) {
  const scores = scoresOf(table);
  const tiles = [];
  for (let t = 0; t < TILE_COUNT; t++) if (scores[t] !== 0) tiles.push(t);
  tiles.sort((a, b) => scores[b] - scores[a] || a - b);
  return k < tiles.length ? tiles[k] : 0;
}

// A tile number as typed: decimal digits only (blanks around allowed),
// 0..8700; anything else is null.
export function parseTileNumber(text) {
  const m = /^[ \t]*([0-9]{1,4})[ \t]*$/.exec(text);
  if (!m) return null;
  const t = Number(m[1]);
  return t <= LAST_TILE ? t : null;
}

// The current tile as the desktop's `last` file reads it: a whole number
// 0..8700, else the default tile.
export function usableTile(value) {
  return Number.isInteger(value) && value >= 0 && value <= LAST_TILE ? value : DEFAULT_TILE;
}
