// The candidate ranking (nearest.bin's 74,341,344 bytes), without which no
// record can be shown: computed once in this browser by the page's core in
// as many workers as the machine has cores, a block of tiles to each free
// worker, and kept in storage only when its SHA-256 is the manifest's
// nearestSha256 (records store ranks into it, so the page never uses a
// ranking that is not the server's). Later visits load it from storage.

import * as storage from './storage.js';
import { loadInitArgs, loadTargets, TILE_COUNT } from './assets.js';
import { createComputePool, defaultWorkerCount } from './compute.js';

export const ROW_ENTRIES = 4 * 1068; // one tile's entries
const TILES_PER_BLOCK = 64; // handed to a worker at a time

// A failure the page shows as it is: `message` is Russian.
export class RankingError extends Error {}

const MISMATCH = 'Ранжирование кандидатов, посчитанное в браузере, не совпало с ранжированием ' +
  'сервера (nearest.bin) и не сохранено. Обновите страницу, чтобы посчитать его заново.';
const failed = (why) => new RankingError(`Не удалось посчитать ранжирование кандидатов: ${why}.`);

const hex = (buffer) =>
  Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
const sha256 = async (buffer) => hex(await crypto.subtle.digest('SHA-256', buffer));

// The ranking of every tile of the stored dataset, computed by `workers`
// workers; onProgress(tilesDone, 8701) as blocks come back. Throws
// RankingError.
export async function computeRanking(manifest, { workers = defaultWorkerCount(), onProgress = () => {},
  signal } = {}) {
  const pool = createComputePool(workers);
  const stop = () => pool.stop();
  signal?.addEventListener('abort', stop);
  try {
    onProgress(0, TILE_COUNT);
    const init = await loadInitArgs(manifest);
    const answers = await pool.each('init', init);
    if (!answers[0].side) throw failed(answers[0].problems[0] || 'нет исходных тайлов');
    const table = new Uint16Array(TILE_COUNT * ROW_ENTRIES);
    const blocks = [];
    for (let first = 0; first < TILE_COUNT; first += TILES_PER_BLOCK)
      blocks.push({ first, count: Math.min(TILES_PER_BLOCK, TILE_COUNT - first) });
    const doneIn = new Map();
    let done = 0;
    const report = (block, n) => {
      done += n - (doneIn.get(block) || 0);
      doneIn.set(block, n);
      onProgress(done, TILE_COUNT);
    };
    await pool.map(blocks, async (compute, block) => {
      const targets = await loadTargets(block.first, block.count);
      const { rows } = await compute.call('rank', { first: block.first, targets },
        (n) => report(block, n));
      table.set(rows, block.first * ROW_ENTRIES);
    });
    return table.buffer;
  } catch (e) {
    if (signal?.aborted) throw new RankingError('Ранжирование кандидатов остановлено.');
    if (e instanceof RankingError) throw e;
    throw failed(e?.message || String(e));
  } finally {
    signal?.removeEventListener('abort', stop);
    pool.stop();
  }
}

// The ranking for the stored dataset (an ArrayBuffer of nearest.bin's
// bytes, little-endian 16-bit entries [tile][slot][rank]): from storage
// when it holds one kept for the manifest's SHA-256, else computed (see
// computeRanking), checked and stored. Resolves to { nearest, computed };
// a computed ranking whose SHA-256 differs is refused with a RankingError
// and nothing is stored.
export async function ensureRanking(manifest, options = {}) {
  const kept = await storage.loadNearest();
  if (kept) {
    // Checked when it was kept; a ranking kept without its SHA-256 is hashed.
    const checked = (await storage.loadNearestSha256()) ?? (await sha256(kept));
    if (checked === manifest.nearestSha256) return { nearest: kept, computed: false };
    await storage.dropNearest();
  }
  const nearest = await computeRanking(manifest, options);
  if ((await sha256(nearest)) !== manifest.nearestSha256) throw new RankingError(MISMATCH);
  await storage.saveNearest(nearest, manifest.nearestSha256);
  return { nearest, computed: true };
}

// Tile t's four lists (the `rows` of render and solve): a copy, since a
// view would take the whole ranking with it to a worker.
export function tileRows(nearest, t) {
  return new Uint16Array(nearest, t * ROW_ENTRIES * 2, ROW_ENTRIES).slice();
}
