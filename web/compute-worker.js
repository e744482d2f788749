// The worker side of compute.js's protocol: the core compiled to
// WebAssembly (tilebreaker-core.js and .wasm, built by
// scripts/web-build.sh) answers
//   init   { side, sources: Array(267), masks: Array(12) } of PNG bytes or null
//          -> { side, problems: [string] }
//   render { tile, rows, record, target, threshold }
//          -> { score, scored, layerOrder, layerQuadrant, bestPermutation,
//               slotCandidates, width, height, target, composite, slots, maps }
//   solve  { tile, rows, record, target, effort, seed, keep }
//          -> { record, improved, evaluations }
//   rank   { first, targets: [PNG bytes] } -> { rows }, with progress
// one at a time, in the order asked; every op but init only after init.
// Pictures are RGBA (alpha 255), side x side, or null when the image is
// not there; large results are transferred.

import createCore from './tilebreaker-core.js';

const SOURCES = 267;
const MASK_FILES = 12;
const ROW_ENTRIES = 4 * 1068; // one tile's four lists of the ranking
const RECORD_BYTES = 16;
const RANK_GROUP = 16; // tiles ranked in one call of the core, between progress reports
const KEEPS = { nothing: 0, layers: 1, masks: 2 };

let core = null; // the module, once made
let ready = false; // init has made the assets
let queue = Promise.resolve();

async function loadCore() {
  core ??= await createCore();
  return core;
}

// Copies of the inputs into the module's memory, freed together.
class Inputs {
  constructor(m) {
    this.m = m;
    this.blocks = [];
  }
  alloc(n) {
    const p = this.m._malloc(Math.max(n, 1));
    if (!p) throw new Error('out of memory');
    this.blocks.push(p);
    return p;
  }
  bytes(array) {
    const p = this.alloc(array.byteLength);
    this.m.HEAPU8.set(new Uint8Array(array.buffer, array.byteOffset, array.byteLength), p);
    return p;
  }
  // (address, length) pairs of the files, length 0 for a missing one.
  files(list) {
    const pairs = new Uint32Array(2 * list.length);
    list.forEach((f, i) => {
      if (f && f.byteLength) {
        pairs[2 * i] = this.bytes(f);
        pairs[2 * i + 1] = f.byteLength;
      }
    });
    return this.bytes(pairs);
  }
  free() {
    for (const p of this.blocks) this.m._free(p);
    this.blocks = [];
  }
}

function message(m) {
  const heap = m.HEAPU8;
  const at = m._tb_message();
  const end = heap.indexOf(0, at);
  return new TextDecoder().decode(heap.subarray(at, end));
}

const words = (m, p, n) => m.HEAPU32.slice(p >>> 2, (p >>> 2) + n);

function expect(value, what) {
  if (!value) throw new Error(`${what} is missing`);
  return value;
}

function rowsOf(rows) {
  if (!(rows instanceof Uint16Array) || rows.length !== ROW_ENTRIES)
    throw new Error(`rows must be a Uint16Array of ${ROW_ENTRIES}`);
  return rows;
}

function recordOf(record) {
  if (!(record instanceof Uint8Array) || record.length !== RECORD_BYTES)
    throw new Error(`record must be a Uint8Array of ${RECORD_BYTES}`);
  return record;
}

function tileOf(tile) {
  if (!Number.isInteger(tile) || tile < 0 || tile > 8700) throw new Error(`tile ${tile}`);
  return tile;
}

const ops = {
  async init({ side = 0, sources = [], masks = [] }) {
    const m = await loadCore();
    if (sources.length !== SOURCES || masks.length !== MASK_FILES)
      throw new Error(`init takes ${SOURCES} sources and ${MASK_FILES} masks`);
    const inputs = new Inputs(m);
    try {
      const result = m._tb_init(side | 0, inputs.files([...sources, ...masks]));
      const text = message(m);
      ready = true;
      return { result: { side: result, problems: text.split('\n').filter((s) => s) } };
    } finally {
      inputs.free();
    }
  },

  render({ tile, rows, record, target, threshold = 255 }) {
    const m = core;
    const inputs = new Inputs(m);
    try {
      const t = target || new Uint8Array(0);
      const p = m._tb_render(tileOf(tile), inputs.bytes(rowsOf(rows)), inputs.bytes(recordOf(record)),
        inputs.bytes(t), t.byteLength, Math.min(Math.max(threshold | 0, 0), 255));
      if (!p) throw new Error(message(m));
      const w = words(m, p, 26);
      const signed = new Int32Array(w.buffer);
      const side = w[2];
      const bytes = side * side * 4;
      const transfer = [];
      const picture = (at) => {
        if (!at) return null;
        const pixels = new Uint8ClampedArray(m.HEAPU8.slice(at, at + bytes).buffer);
        transfer.push(pixels.buffer);
        return pixels;
      };
      const four = (from) => [0, 1, 2, 3].map((q) => from(q));
      const result = {
        score: w[0],
        scored: w[1] === 1,
        width: side,
        height: side,
        bestPermutation: signed[3],
        layerOrder: four((q) => signed[4 + q]),
        layerQuadrant: four((q) => signed[8 + q]),
        slotCandidates: four((q) => w[12 + q]),
        target: picture(w[16]),
        composite: picture(w[17]),
        slots: four((q) => picture(w[18 + q])),
        maps: four((q) => picture(w[22 + q])),
      };
      return { result, transfer };
    } finally {
      inputs.free();
    }
  },

  solve({ tile, rows, record, target, effort = 200, seed = 0, keep = 'nothing' }) {
    const m = core;
    if (!(keep in KEEPS)) throw new Error(`keep ${keep}`);
    if (!Number.isInteger(effort) || effort < 1 || effort > 0xffffffff) throw new Error(`effort ${effort}`);
    const s = BigInt(seed);
    if (s < 0n || s >= 1n << 64n) throw new Error(`seed ${seed}`);
    const inputs = new Inputs(m);
    try {
      const t = expect(target, 'target');
      const p = m._tb_solve(tileOf(tile), inputs.bytes(rowsOf(rows)), inputs.bytes(recordOf(record)),
        inputs.bytes(t), t.byteLength, effort, Number(s & 0xffffffffn), Number(s >> 32n), KEEPS[keep]);
      if (!p) throw new Error(message(m));
      const w = words(m, p, 7);
      const out = new Uint8Array(w.buffer.slice(0, RECORD_BYTES));
      return {
        result: { record: out, improved: w[4] === 1, evaluations: w[5] + w[6] * 2 ** 32 },
        transfer: [out.buffer],
      };
    } finally {
      inputs.free();
    }
  },

  rank({ first, targets }, progress) {
    const m = core;
    tileOf(first);
    if (!Array.isArray(targets) || first + targets.length > 8701) throw new Error('targets past tile 8700');
    const rows = new Uint16Array(targets.length * ROW_ENTRIES);
    progress(0, targets.length);
    for (let at = 0; at < targets.length; at += RANK_GROUP) {
      const group = targets.slice(at, at + RANK_GROUP);
      const inputs = new Inputs(m);
      try {
        const out = inputs.alloc(group.length * ROW_ENTRIES * 2);
        if (!m._tb_rank(first + at, group.length, inputs.files(group), out))
          throw new Error(message(m));
        rows.set(new Uint16Array(m.HEAPU8.buffer, out, group.length * ROW_ENTRIES), at * ROW_ENTRIES);
      } finally {
        inputs.free();
      }
      progress(at + group.length, targets.length);
    }
    return { result: { rows }, transfer: [rows.buffer] };
  },
};

async function answer(data) {
  const { id, op } = data;
  try {
    if (!Object.hasOwn(ops, op)) throw new Error(`unknown op ${op}`);
    if (op !== 'init' && !ready) throw new Error(`${op}: the core has not been given its images (init)`);
    const progress = (done, total) => self.postMessage({ id, progress: [done, total] });
    const { result, transfer = [] } = await ops[op](data, progress);
    self.postMessage({ id, ok: true, result }, transfer);
  } catch (e) {
    self.postMessage({ id, ok: false, error: String(e?.message || e) });
  }
}

self.onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
