// The worker side of compute.js's protocol. The core's WebAssembly build
// answers these operations; until the page loads it, each is refused.
const OPS = new Set(['rank', 'score', 'render', 'solve']);

self.onmessage = ({ data }) => {
  const error = OPS.has(data.op) ? `${data.op}: the core is not loaded` : `unknown op ${data.op}`;
  self.postMessage({ id: data.id, ok: false, error });
};
