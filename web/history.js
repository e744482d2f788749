// Undo and redo of record edits, as the window keeps them: each step holds
// one tile's record before and after one command (16-byte copies); the
// newest 1000 steps are kept, and a new step drops the steps undone.

import { sameRecord } from './records.js';

export const MAX_STEPS = 1000;

export class EditHistory {
  #steps = []; // oldest first
  #done = 0; // steps [0, done) are in effect

  // A command's effect on a tile; an unchanged record is no step.
  record(tile, before, after) {
    if (sameRecord(before, after)) return;
    this.#steps.length = this.#done;
    this.#steps.push({ tile, before: before.slice(), after: after.slice() });
    if (this.#steps.length > MAX_STEPS) this.#steps.shift();
    this.#done = this.#steps.length;
  }

  // The step to take back (put its `before` in place), or null.
  undo() {
    return this.#done > 0 ? this.#steps[--this.#done] : null;
  }

  // The step to apply again (put its `after` in place), or null.
  redo() {
    return this.#done < this.#steps.length ? this.#steps[this.#done++] : null;
  }

  // Forgets every step of these tiles, done and undone: their records were
  // replaced from elsewhere (a merge, a run of many tiles).
  dropTiles(tiles) {
    const gone = new Set(tiles);
    if (!gone.size) return;
    const keptDone = this.#steps.slice(0, this.#done).filter((s) => !gone.has(s.tile)).length;
    this.#steps = this.#steps.filter((s) => !gone.has(s.tile));
    this.#done = keptDone;
  }

  get canUndo() {
    return this.#done > 0;
  }

  get canRedo() {
    return this.#done < this.#steps.length;
  }
}
