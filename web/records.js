// The record table: 8701 records of 16 bytes, the same bytes in the
// browser's storage, in the desktop's breaked.bin and on the wire.
// Record layout (little-endian): byte 0 layer count index (bits 0-1) and
// layer order index (bits 2-7); bytes 1-3 the three mask descriptors
// (rotation bits 0-1, set bits 2-4, shape bits 5-7); bytes 4-11 the four
// slots' ranks, 16 bits each; bytes 12-15 the score, unsigned 32 bits.

export const TILE_COUNT = 8701;
export const RECORD_BYTES = 16;
export const TABLE_BYTES = TILE_COUNT * RECORD_BYTES; // 139,216
export const EMPTY_SCORE = 0x40000000;
export const LAST_RANK = 1067;
export const MASK_SHAPES = 3;
export const PERMUTATIONS = 24;

// A table of empty records: all bytes zero but each score EMPTY_SCORE.
export function emptyTable() {
  const table = new Uint8Array(TABLE_BYTES);
  const view = new DataView(table.buffer);
  for (let t = 0; t < TILE_COUNT; t++) view.setUint32(t * RECORD_BYTES + 12, EMPTY_SCORE, true);
  return table;
}

// The score of tile t, unsigned.
export function scoreOf(table, t) {
  return new DataView(table.buffer, table.byteOffset, table.byteLength).getUint32(
    t * RECORD_BYTES + 12,
    true,
  );
}

// Every tile's score, unsigned, in one array.
export function scoresOf(table) {
  const view = new DataView(table.buffer, table.byteOffset, table.byteLength);
  const scores = new Uint32Array(TILE_COUNT);
  for (let t = 0; t < TILE_COUNT; t++) scores[t] = view.getUint32(t * RECORD_BYTES + 12, true);
  return scores;
}

// True when every field of tile t's record lies in the ranges the tool
// itself writes: a layer order below 24, mask shapes below 3, ranks up to
// 1067. The views use these fields as indices, so a record from elsewhere
// that fails this never replaces a local one.
export function fieldsInRange(table, t) {
  const at = t * RECORD_BYTES;
  if (table[at] >> 2 >= PERMUTATIONS) return false;
  for (let k = 1; k <= 3; k++) if (table[at + k] >> 5 >= MASK_SHAPES) return false;
  const view = new DataView(table.buffer, table.byteOffset, table.byteLength);
  for (let q = 0; q < 4; q++) if (view.getUint16(at + 4 + 2 * q, true) > LAST_RANK) return false;
  return true;
}

// Keeps the better record of each tile: the downloaded record replaces the
// local one only when its score is strictly lower and its fields are in
// range; equal scores keep the local record. Changes `local` in place and
// returns the tiles whose record was replaced.
export function mergeTable(local, downloaded) {
  const replaced = [];
  for (let t = 0; t < TILE_COUNT; t++) {
    if (scoreOf(downloaded, t) < scoreOf(local, t) && fieldsInRange(downloaded, t)) {
      const at = t * RECORD_BYTES;
      local.set(downloaded.subarray(at, at + RECORD_BYTES), at);
      replaced.push(t);
    }
  }
  return replaced;
}

// One record's fields, on a Uint8Array of its 16 bytes (a copy from
// recordOf, or a subarray of the table).
export const recordOf = (table, t) => table.slice(t * RECORD_BYTES, (t + 1) * RECORD_BYTES);
export const putRecord = (table, t, record) => table.set(record, t * RECORD_BYTES);
export const sameRecord = (a, b) => a.every((byte, i) => byte === b[i]);

const view = (r) => new DataView(r.buffer, r.byteOffset, r.byteLength);
export const layerCountIndex = (r) => r[0] & 0x03;
export function setLayerCountIndex(r, n) {
  r[0] = (r[0] & ~0x03) | (n & 0x03);
}
export function setPermutationIndex(r, p) {
  r[0] = (r[0] & 0x03) | ((p & 0x3f) << 2);
}
export const recordScore = (r) => view(r).getUint32(12, true);
export const setRecordScore = (r, score) => view(r).setUint32(12, score, true);
export const rankOf = (r, q) => view(r).getUint16(4 + 2 * q, true);
export const setRank = (r, q, rank) => view(r).setUint16(4 + 2 * q, rank, true);
// A rank above 1067 (a damaged or foreign record) is shown and scored as 0.
export const usableRank = (r, q) => (rankOf(r, q) <= LAST_RANK ? rankOf(r, q) : 0);

// A mask descriptor (bytes 1-3): rotation bits 0-1, set variant bits 2-4,
// shape bits 5-7. A stored shape above 2 is shown and used as shape 0.
export const maskRotation = (m) => m & 0x03;
export const maskSetVariant = (m) => (m >> 2) & 0x07;
export const maskUsableShape = (m) => ((m >> 5) & 0x07) < MASK_SHAPES ? (m >> 5) & 0x07 : 0;
export function setMask(r, k, shape, set, rotation) {
  let m = r[1 + k];
  m = (m & ~0xe0) | ((shape & 0x07) << 5);
  m = (m & ~0x1c) | ((set & 0x07) << 2);
  m = (m & ~0x03) | (rotation & 0x03);
  r[1 + k] = m;
}

// A rank one step up or down, kept within 0..1067; a stored rank above
// 1067 counts as 0.
export function steppedRank(stored, up) {
  const r = stored <= LAST_RANK ? stored : 0;
  if (up) return r < LAST_RANK ? r + 1 : r;
  return r !== 0 ? r - 1 : r;
}
