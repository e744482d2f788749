// "Подобрать для всех…": many tiles searched on a pool of workers, one per
// core. Each tile is searched once from its record at the run's start, so
// that the same tiles, table, effort and seed give the same records as
// `tilebreaker-cli solve`, whatever the number of workers. A stop hands out
// no new tile; the tiles in hand finish and are reported.

import { createComputePool } from './compute.js';
import { recordOf } from './records.js';

// Starts the run. `loadTile(t)` gives { rows, target } of a tile;
// `onTile({ tile, record, improved } | { tile, unreadable })` is called as
// each tile finishes (a tile whose target the core cannot use is
// unreadable). Returns { stop(), stopping, finished }, where `finished`
// resolves to { stopped, failed } (failed: the workers could not start).
export function runBatch({ tiles, starts, effort, seed, workers, inputs, loadTile, onTile }) {
  const pool = createComputePool(Math.max(1, Math.min(workers, tiles.length)));
  let stopping = false;

  const search = async (compute, tile) => {
    let outcome;
    try {
      const { rows, target } = await loadTile(tile);
      const record = recordOf(starts, tile);
      const r = await compute.call('solve', { tile, rows, record, target, effort, seed, keep: 'nothing' });
      outcome = { tile, record: r.record, improved: r.improved };
    } catch {
      outcome = { tile, unreadable: true };
    }
    onTile(outcome);
  };

  const finished = (async () => {
    try {
      await pool.each('init', inputs);
      // map() rejects once halted, after the tiles in hand have ended.
      if (!stopping) await pool.map(tiles, search).catch((e) => {
        if (!stopping) throw e;
      });
      return { stopped: stopping, failed: false };
    } catch {
      return { stopped: stopping, failed: true };
    } finally {
      pool.stop();
    }
  })();

  return {
    stop() {
      stopping = true;
      pool.halt();
    },
    get stopping() {
      return stopping;
    },
    finished,
  };
}
