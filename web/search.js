// "Подобрать разбор": the search of one tile in a worker of its own, so
// that the view's worker keeps drawing meanwhile. A search is stopped by
// ending its worker; a new one is started at once for the next search.

import { startCompute } from './assets.js';

export class TileSearch {
  #inputs;
  #ready = null; // the worker with the core started, a promise
  #running = null; // the token of the search under way

  constructor(inputs) {
    this.#inputs = inputs;
  }

  // Starts the worker ahead of the first search.
  warm() {
    if (!this.#ready) {
      this.#ready = startCompute(this.#inputs).then((r) => r.compute);
      this.#ready.catch(() => {
        this.#ready = null;
      });
    }
    return this.#ready;
  }

  get busy() {
    return this.#running !== null;
  }

  // Runs the solve op with the arguments `makeArgs()` gives: its result,
  // or null when the search was stopped meanwhile. The search counts as
  // under way from the call on, while its arguments are still being read.
  async run(makeArgs) {
    const token = {};
    this.#running = token;
    try {
      const args = await makeArgs();
      const compute = await this.warm();
      if (this.#running !== token) return null;
      const result = await compute.call('solve', args);
      return this.#running === token ? result : null;
    } catch (e) {
      if (this.#running !== token) return null;
      throw e;
    } finally {
      if (this.#running === token) this.#running = null;
    }
  }

  // Stops the search under way: its worker is ended and another started.
  stop() {
    if (!this.#running) return;
    this.#running = null;
    const old = this.#ready;
    this.#ready = null;
    old?.then((c) => c.stop(), () => {});
    this.warm();
  }
}
