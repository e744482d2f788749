// The workbench view, as the desktop window's: the target, the composite,
// the four slots with their difference maps and rank buttons, the layer
// count, the masks, the layer labels and the threshold. Every command goes
// through one queue, so that each sees the view the one before left (a key
// that steps a layer uses the layer order of the last refresh, as the
// window's do); each ends in a refresh drawn by the core's `render`.

import * as T from './texts.js';
import {
  RECORD_BYTES, EMPTY_SCORE, LAST_RANK, recordOf, putRecord, sameRecord, layerCountIndex,
  setLayerCountIndex, setPermutationIndex, recordScore, setRecordScore, rankOf, setRank,
  usableRank, maskRotation, maskSetVariant, maskUsableShape, setMask, steppedRank,
} from './records.js';
import { LAST_TILE, nextUnexplained, pickRandomWorst, RANDOM_WORST_RANGE } from './table-scan.js';
import { loadTarget } from './assets.js';
import { tileRows } from './ranking.js';

const $ = (id) => document.getElementById(id);

function fillSelect(select, items) {
  select.replaceChildren(...items.map((text, i) => new Option(text, String(i))));
}

// A picture the core could not make (null) leaves its canvas blank, as
// the window leaves a panel.
function draw(canvas, width, height, pixels) {
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const g = canvas.getContext('2d');
  if (pixels && width > 0) g.putImageData(new ImageData(pixels, width, height), 0, 0);
  else g.clearRect(0, 0, canvas.width, canvas.height);
}

export class Workbench {
  // `session`: { table, nearest, history, tile } shared with the page;
  // `compute`: the view's worker; `onChange()`: the records or the tile
  // changed (the page stores them and updates its status line);
  // `setStatus(text)`: the status line's notice field.
  constructor({ session, compute, onChange, setStatus }) {
    this.session = session;
    this.compute = compute;
    this.onChange = onChange;
    this.setStatus = setStatus;
    this.tail = Promise.resolve();
    this.pending = 0;
    this.controlPending = false;
    this.lastScored = false;
    this.target = new Uint8Array(0);
    this.layerOrder = [0, -1, -1, -1];
    this.layerQuadrant = [0, -1, -1, -1];
    this.renders = 0;
    this.#build();
  }

  get tile() {
    return this.session.tile;
  }

  // The current record, in place in the table.
  get record() {
    const at = this.tile * RECORD_BYTES;
    return this.session.table.subarray(at, at + RECORD_BYTES);
  }

  #build() {
    const el = (this.el = {
      root: $('workbench'),
      tileId: $('tile-id'),
      score: $('score'),
      nextTile: $('next-tile'),
      prevTile: $('prev-tile'),
      randomWorst: $('random-worst'),
      layerCount: $('layer-count'),
      threshold: $('threshold'),
      thresholdValue: $('threshold-value'),
      target: $('pic-target'),
      composite: $('pic-composite'),
      slots: [0, 1, 2, 3].map((q) => $(`pic-slot-${q}`)),
      maps: [0, 1, 2, 3].map((q) => $(`pic-map-${q}`)),
      nextRank: [0, 1, 2, 3].map((q) => $(`next-rank-${q}`)),
      prevRank: [0, 1, 2, 3].map((q) => $(`prev-rank-${q}`)),
      labels: [0, 1, 2, 3].map((l) => $(`layer-label-${l}`)),
      masks: [0, 1, 2].map((k) => {
        const row = $(`mask-row-${k}`);
        const make = (items, what) => {
          const s = document.createElement('select');
          fillSelect(s, items);
          s.setAttribute('aria-label', `${T.maskName(k)}: ${what}`);
          row.append(s);
          return s;
        };
        return { shape: make(T.SHAPES, 'форма'), set: make(T.SETS, 'набор'), rotation: make(T.ROTATIONS, 'поворот') };
      }),
    });
    fillSelect(el.layerCount, T.LAYER_COUNTS);
    el.target.setAttribute('aria-label', T.TARGET);
    el.composite.setAttribute('aria-label', T.COMPOSITE);
    for (let q = 0; q < 4; q++) {
      el.slots[q].setAttribute('aria-label', T.slotName(q));
      el.maps[q].setAttribute('aria-label', T.mapName(q));
      el.nextRank[q].addEventListener('click', () => this.stepRank(q, true));
      el.prevRank[q].addEventListener('click', () => this.stepRank(q, false));
    }
    el.nextTile.addEventListener('click', () => this.nextTile());
    el.prevTile.addEventListener('click', () => this.prevTile());
    el.randomWorst.addEventListener('click', () => this.randomWorst());
    const changed = () => this.controlChanged();
    el.layerCount.addEventListener('change', changed);
    for (const m of el.masks) for (const s of Object.values(m)) s.addEventListener('change', changed);
    el.threshold.addEventListener('input', () => {
      el.thresholdValue.value = el.threshold.value;
      changed();
    });
  }

  // Runs `command` after every command before it; the view is busy (the
  // root's data-busy) until the queue is empty.
  enqueue(command) {
    this.pending++;
    this.el.root.dataset.busy = 'true';
    const run = this.tail.then(command).catch((e) => {
      console.error(e);
      this.setStatus(T.CORE_FAILED);
    });
    this.tail = run.finally(() => {
      if (--this.pending === 0) delete this.el.root.dataset.busy;
    });
    return run;
  }

  get busy() {
    return this.pending > 0;
  }

  // The one path that brings the controls, the record and the pictures
  // into line: on a tile change the controls show the record, otherwise
  // the record takes the controls (and the layer order's permutation).
  async refresh(tileChanged) {
    const el = this.el;
    const t = this.tile;
    const record = this.record;
    if (tileChanged) {
      this.target = await loadTarget(t);
      el.tileId.textContent = T.tileIdText(t);
      el.layerCount.value = String(layerCountIndex(record));
      el.masks.forEach((m, k) => {
        const d = record[1 + k];
        m.shape.value = String(maskUsableShape(d));
        m.set.value = String(maskSetVariant(d));
        m.rotation.value = String(maskRotation(d));
      });
    } else {
      setLayerCountIndex(record, Number(el.layerCount.value));
      el.masks.forEach((m, k) => setMask(record, k, Number(m.shape.value), Number(m.set.value),
        Number(m.rotation.value)));
    }
    el.nextTile.disabled = t === LAST_TILE;
    el.prevTile.disabled = t === 0;

    let r = null;
    try {
      r = await this.compute.call('render', {
        tile: t,
        rows: tileRows(this.session.nearest, t),
        record: record.slice(),
        target: this.target,
        threshold: Number(el.threshold.value),
      });
    } catch (e) {
      console.error(e);
      this.setStatus(T.CORE_FAILED);
    }
    if (!r) {
      // Nothing stale stays on screen.
      for (const c of [el.target, el.composite, ...el.slots, ...el.maps]) draw(c, c.width, c.height, null);
    } else {
      this.layerOrder = r.layerOrder;
      this.layerQuadrant = r.layerQuadrant;
      if (!tileChanged) setPermutationIndex(record, r.bestPermutation);
      draw(el.target, r.width, r.height, r.target);
      draw(el.composite, r.width, r.height, r.composite);
      for (let q = 0; q < 4; q++) {
        draw(el.slots[q], r.width, r.height, r.slots[q]);
        draw(el.maps[q], r.width, r.height, r.maps[q]);
      }
      if (tileChanged && !r.target) this.setStatus(T.TARGET_UNUSABLE);
    }
    // A slot's pictures are shown exactly when a layer in use takes it.
    for (let q = 0; q < 4; q++) {
      const used = this.layerOrder[q] >= 0;
      el.slots[q].classList.toggle('unused', !used);
      el.maps[q].classList.toggle('unused', !used);
      el.nextRank[q].disabled = usableRank(record, q) === LAST_RANK;
      el.prevRank[q].disabled = usableRank(record, q) === 0;
    }
    for (let l = 0; l < 4; l++) {
      const q = this.layerQuadrant[l];
      el.labels[l].textContent = q >= 0 ? T.QUADRANTS[q] : '';
    }
    const sel = layerCountIndex(record);
    el.masks.forEach((m, k) => {
      for (const s of Object.values(m)) s.disabled = k >= sel;
    });
    // The score is stored only when it measures this record against this
    // tile's own picture; otherwise the record keeps the score it had.
    this.lastScored = Boolean(r?.scored);
    if (this.lastScored) setRecordScore(record, r.score);
    this.showScore();
    el.root.dataset.renders = String(++this.renders);
    this.onChange();
  }

  showScore() {
    this.el.score.textContent = T.scoreText(recordScore(this.record));
  }

  // An edit of the current record, kept as one step of the history. A
  // changed breakdown that could not be scored does not keep the old
  // breakdown's score.
  async edit(change) {
    const t = this.tile;
    const before = recordOf(this.session.table, t);
    await change();
    const after = this.record;
    const unscored = after.slice();
    setRecordScore(unscored, recordScore(before));
    if (!this.lastScored && !sameRecord(unscored, before)) setRecordScore(after, EMPTY_SCORE);
    this.session.history.record(t, before, after);
    this.showScore();
    this.onChange();
  }

  // Commands (each queued).
  open(tile) {
    return this.enqueue(() => {
      this.session.tile = tile;
      return this.refresh(true);
    });
  }

  nextTile() {
    return this.enqueue(() => {
      if (this.tile < LAST_TILE) this.session.tile++;
      return this.refresh(true);
    });
  }

  prevTile() {
    return this.enqueue(() => {
      if (this.tile > 0) this.session.tile--;
      return this.refresh(true);
    });
  }

  randomWorst() {
    const k = Math.floor(Math.random() * RANDOM_WORST_RANGE);
    return this.enqueue(() => {
      this.session.tile = pickRandomWorst(this.session.table, k);
      return this.refresh(true);
    });
  }

  // The next (or previous) tile whose score is not 0, wrapping; when every
  // tile is exact the status line says so.
  unexplained(forward) {
    return this.enqueue(() => {
      const t = nextUnexplained(this.session.table, this.tile, forward);
      if (t === null) {
        this.setStatus(T.ALL_EXACT);
        return;
      }
      this.session.tile = t;
      return this.refresh(true);
    });
  }

  stepRank(q, up) {
    return this.enqueue(() => this.edit(() => {
      setRank(this.record, q, steppedRank(rankOf(this.record, q), up));
      return this.refresh(false);
    }));
  }

  // Keys Q/A, W/S, E/D, R/F: the slot the layer takes; nothing for a layer
  // beyond the layer count.
  stepLayer(layer, up) {
    return this.enqueue(() => {
      const q = this.layerQuadrant[layer];
      if (q < 0) return;
      return this.edit(() => {
        setRank(this.record, q, steppedRank(rankOf(this.record, q), up));
        return this.refresh(false);
      });
    });
  }

  setLayerCount(index) {
    return this.enqueue(() => this.edit(() => {
      this.el.layerCount.value = String(index);
      return this.refresh(false);
    }));
  }

  // A choice or the slider moved: the refresh reads them into the record.
  // Changes that come while one waits are read by it.
  controlChanged() {
    if (this.controlPending) return this.tail;
    this.controlPending = true;
    return this.enqueue(() => {
      this.controlPending = false;
      return this.edit(() => this.refresh(false));
    });
  }

  // Undo and redo put a record back, show its tile and refresh as on a
  // tile change.
  undo() {
    return this.enqueue(() => this.#restore(this.session.history.undo(), 'before'));
  }

  redo() {
    return this.enqueue(() => this.#restore(this.session.history.redo(), 'after'));
  }

  #restore(step, side) {
    if (!step) return;
    putRecord(this.session.table, step.tile, step[side]);
    this.session.tile = step.tile;
    return this.refresh(true);
  }

  // Records replaced from elsewhere (a search, a run, a merge): the view
  // follows when the current tile is among them. Call inside the queue.
  async replaced(tiles) {
    if (tiles.includes(this.tile)) await this.refresh(true);
    else this.showScore();
  }
}
