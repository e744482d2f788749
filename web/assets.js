// The dataset's images as the page's core takes them, read from storage:
// init's arguments (the source tiles and the mask files) and the targets,
// and a worker started on them.

import * as storage from './storage.js';
import { createCompute } from './compute.js';

export const SOURCE_COUNT = 267;
export const TILE_COUNT = 8701;

export const sourcePath = (s) => `original_tiles/${String(s).padStart(3, '0')}.png`;
export const targetPath = (t) => `unical/${t}.png`;

// The mask files in the core's order: corner, diagonal, half, each 1..4.
export const MASK_PATHS = ['corner', 'diagonal', 'half'].flatMap((shape) =>
  [1, 2, 3, 4].map((n) => `original_masks/${shape}_${n}.png`));

// The arguments of the core's 'init' from the stored dataset: its side and
// the PNG bytes of every source tile and mask file (null when missing).
export async function loadInitArgs(manifest) {
  const paths = [...Array.from({ length: SOURCE_COUNT }, (_, s) => sourcePath(s)), ...MASK_PATHS];
  const files = (await storage.loadFiles(paths)).map((f) => f ?? null);
  return { side: manifest.side, sources: files.slice(0, SOURCE_COUNT), masks: files.slice(SOURCE_COUNT) };
}

// The stored targets of tiles first .. first + count - 1 (null when missing).
export async function loadTargets(first, count) {
  const paths = Array.from({ length: count }, (_, i) => targetPath(first + i));
  return (await storage.loadFiles(paths)).map((f) => f ?? null);
}

// A worker with the core started on init's arguments: { compute, problems }.
export async function startCompute(initArgs) {
  const compute = createCompute();
  try {
    const { problems } = await compute.call('init', initArgs);
    return { compute, problems };
  } catch (e) {
    compute.stop();
    throw e;
  }
}

// The tile's target PNG bytes; an empty array when it is not stored, which
// the core takes as an unusable target.
export async function loadTarget(t) {
  const bytes = await storage.loadFile(targetPath(t));
  return bytes instanceof Uint8Array ? bytes : new Uint8Array(0);
}
