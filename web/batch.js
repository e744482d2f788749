// "Подобрать для всех…": many tiles searched on a pool of workers, one per
// core. Each tile is searched once from its record at the run's start, so
// that the same tiles, table, effort and seed give the same records as
// `tilebreaker-cli solve`, whatever the number of workers. A stop hands out
// no new tile; the tiles in hand finish and are reported.

import { startCompute } from './assets.js';
import { recordOf } from './records.js';

// Starts the run. `loadTile(t)` gives { rows, target } of a tile;
// `onTile({ tile, record, improved } | { tile, unreadable })` is called as
// each tile finishes. Returns { stop(), finished } where `finished`
// resolves to { stopped, started } (started: the workers that came up).
export function runBatch({ tiles, starts, effort, seed, workers, inputs, loadTile, onTile }) {
  let next = 0;
  let stopping = false;
  let started = 0;

  async function lane() {
    let compute;
    try {
      ({ compute } = await startCompute(inputs));
    } catch {
      return;
    }
    started++;
    try {
      while (!stopping && next < tiles.length) {
        const tile = tiles[next++];
        let outcome;
        try {
          const { rows, target } = await loadTile(tile);
          if (!target.length) {
            outcome = { tile, unreadable: true };
          } else {
            const record = recordOf(starts, tile);
            const r = await compute.call('solve', { tile, rows, record, target, effort, seed, keep: 'nothing' });
            outcome = { tile, record: r.record, improved: r.improved };
          }
        } catch {
          outcome = { tile, unreadable: true };
        }
        onTile(outcome);
      }
    } finally {
      compute.stop();
    }
  }

  const count = Math.max(1, Math.min(workers, tiles.length));
  const finished = Promise.all(Array.from({ length: count }, lane)).then(() => ({
    stopped: stopping,
    started,
  }));
  return {
    stop() {
      stopping = true;
    },
    get stopping() {
      return stopping;
    },
    finished,
  };
}
