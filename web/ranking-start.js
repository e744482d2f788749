// The ranking the workbench reads: the stored one, or one made on this
// visit in workers from the stored dataset, used and stored only when its
// SHA-256 is the manifest's (records hold ranks into it, so a ranking that
// differs from the server's would give every record another meaning).

import * as storage from './storage.js';
import { createComputePool } from './compute.js';
import { loadCoreInputs, targetPath, ROW_ENTRIES } from './assets.js';
import { TILE_COUNT } from './records.js';

export const NEAREST_BYTES = TILE_COUNT * ROW_ENTRIES * 2; // 74,341,344
const BLOCK = 64; // tiles a worker ranks in one call

export class RankingError extends Error {}

const hex = (buffer) =>
  Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');

// nearest.bin's entries as a Uint16Array; onProgress(done, total) in tiles
// while a ranking is made.
export async function ensureRanking(manifest, onProgress) {
  const kept = await storage.loadNearest();
  if (kept instanceof ArrayBuffer && kept.byteLength === NEAREST_BYTES) return new Uint16Array(kept);

  const rows = new Uint16Array(TILE_COUNT * ROW_ENTRIES);
  const pool = createComputePool();
  try {
    await pool.each('init', await loadCoreInputs(manifest.side));
    const blocks = [];
    for (let first = 0; first < TILE_COUNT; first += BLOCK) blocks.push(first);
    let done = 0;
    onProgress(0, TILE_COUNT);
    await pool.map(blocks, async (compute, first) => {
      const n = Math.min(BLOCK, TILE_COUNT - first);
      const paths = Array.from({ length: n }, (_, i) => targetPath(first + i));
      const targets = await storage.loadFiles(paths);
      const result = await compute.call('rank', { first, targets });
      rows.set(result.rows, first * ROW_ENTRIES);
      done += n;
      onProgress(done, TILE_COUNT);
    });
  } finally {
    pool.stop();
  }
  if (hex(await crypto.subtle.digest('SHA-256', rows.buffer)) !== manifest.nearestSha256)
    throw new RankingError();
  await storage.saveNearest(rows.buffer);
  return rows;
}
