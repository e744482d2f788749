// The core's inputs from the stored dataset: the source tiles and masks a
// worker is started with, a tile's target picture and its ranking lists.

import * as storage from './storage.js';
import { createCompute } from './compute.js';

export const SOURCE_COUNT = 267;
export const CANDIDATE_COUNT = 1068;
export const ROW_ENTRIES = 4 * CANDIDATE_COUNT; // a tile's four ranking lists

export const SOURCE_PATHS = Array.from({ length: SOURCE_COUNT },
  (_, s) => `original_tiles/${String(s).padStart(3, '0')}.png`);
export const MASK_PATHS = ['corner', 'diagonal', 'half'].flatMap((shape) =>
  [1, 2, 3, 4].map((n) => `original_masks/${shape}_${n}.png`));
export const targetPath = (t) => `unical/${t}.png`;

// The init op's arguments: the manifest's side, and the PNG bytes of every
// source tile and mask (null for one not stored).
export async function loadCoreInputs(side) {
  const files = await storage.loadFiles([...SOURCE_PATHS, ...MASK_PATHS]);
  const bytes = files.map((f) => (f instanceof Uint8Array ? f : null));
  return { side, sources: bytes.slice(0, SOURCE_COUNT), masks: bytes.slice(SOURCE_COUNT) };
}

// A worker with the core started on `inputs`: { compute, problems }.
export async function startCompute(inputs) {
  const compute = createCompute();
  try {
    const { problems } = await compute.call('init', inputs);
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

// A copy of tile t's four ranking lists out of the whole ranking (a
// Uint16Array of 8701 x 4 x 1068 entries).
export const rowsOf = (nearest, t) => nearest.slice(t * ROW_ENTRIES, (t + 1) * ROW_ENTRIES);
