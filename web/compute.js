// The page's one door to the core's computations, which run in a Web
// Worker (compute-worker.js) so that the page never waits on them. A
// request is a message { id, op, ...arguments } with op one of:
//   'rank'   the candidate ranking of the stored dataset;
//   'score'  a record's composite scored against its tile;
//   'render' a record's composite and difference maps as pictures;
//   'solve'  the breakdown search of a tile (effort, seed).
// The worker answers { id, ok: true, result } or { id, ok: false, error },
// and { id, progress: [done, total] } along the way.

export function createCompute(url = './compute-worker.js') {
  const worker = new Worker(new URL(url, import.meta.url), { type: 'module' });
  const pending = new Map();
  let nextId = 1;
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
  return {
    // Resolves with the worker's result; onProgress(done, total) as it goes.
    call(op, args = {}, onProgress) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, onProgress });
        worker.postMessage({ id, op, ...args });
      });
    },
    stop() {
      worker.terminate();
      for (const call of pending.values()) call.reject(new Error('stopped'));
      pending.clear();
    },
  };
}
