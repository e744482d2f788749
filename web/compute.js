// The page's one door to the core's computations, which run in Web Workers
// (compute-worker.js, the core compiled to WebAssembly) so that the page
// never waits on them. A request is a message { id, op, ...arguments } with
// op one of:
//   'init'   the candidates and masks from the dataset's PNG files (first);
//   'render' a record's composite, its score and the difference maps;
//   'solve'  the breakdown search of a tile (effort, seed, what to keep);
//   'rank'   the candidate ranking of a run of tiles (nearest.bin's rows).
// The worker answers { id, ok: true, result } or { id, ok: false, error },
// and { id, progress: [done, total] } along the way. A worker runs one op
// at a time; stop() ends it, whatever it is doing.

export function createCompute(url = './compute-worker.js') {
  const worker = new Worker(new URL(url, import.meta.url), { type: 'module' });
  const pending = new Map();
  let nextId = 1;
  let failure = null; // the worker could not start or died
  const failAll = (error) => {
    for (const call of pending.values()) call.reject(error);
    pending.clear();
  };
  worker.onmessage = ({ data }) => {
    const call = pending.get(data.id);
    if (!call) return;
    if (data.progress) {
      call.onProgress?.(...data.progress);
      return;
    }
    pending.delete(data.id);
    if (data.ok) call.resolve(data.result);
    else call.reject(new Error(data.error));
  };
  worker.onerror = (e) => {
    e.preventDefault?.();
    failure = new Error(`the compute worker failed: ${e.message || 'it could not start'}`);
    failAll(failure);
  };
  return {
    // Resolves with the worker's result; onProgress(done, total) as it goes.
    call(op, args = {}, onProgress) {
      if (failure) return Promise.reject(failure);
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, onProgress });
        worker.postMessage({ id, op, ...args });
      });
    },
    stop() {
      worker.terminate();
      failure = new Error('stopped');
      failAll(failure);
    },
  };
}

// As many workers as the machine has cores (at least one).
export function defaultWorkerCount() {
  return Math.max(1, Math.floor(globalThis.navigator?.hardwareConcurrency) || 1);
}

// Several workers to share a run of many pieces of work between them.
//   const pool = createComputePool();
//   await pool.each('init', images);          // every worker, side by side
//   const results = await pool.map(items, (compute, item, index) =>
//     compute.call('rank', ...));              // each item on a free worker
//   pool.halt();                               // hand out no new item
//   pool.stop();                               // end every worker now
export function createComputePool(count = defaultWorkerCount(), url) {
  const computes = Array.from({ length: Math.max(1, count) }, () => createCompute(url));
  let halted = false;
  return {
    size: computes.length,
    computes,
    // The same call on every worker; resolves with their results.
    each(op, args, onProgress) {
      return Promise.all(computes.map((c) => c.call(op, args, onProgress)));
    },
    // Hands the items out one at a time, each to the next worker that is
    // free, and resolves with their results in the items' order. The first
    // failure stops the handing out and rejects once the items in hand have
    // ended; halt() stops it too (the promise then rejects with 'halted').
    map(items, work) {
      halted = false;
      const results = new Array(items.length);
      let next = 0;
      let failed = null;
      const run = async (compute) => {
        while (!failed && !halted && next < items.length) {
          const index = next++;
          try {
            results[index] = await work(compute, items[index], index);
          } catch (e) {
            failed ??= e;
          }
        }
      };
      return Promise.all(computes.map(run)).then(() => {
        if (failed) throw failed;
        if (halted && next < items.length) throw new Error('halted');
        return results;
      });
    },
    halt() {
      halted = true;
    },
    stop() {
      halted = true;
      for (const c of computes) c.stop();
    },
  };
}
