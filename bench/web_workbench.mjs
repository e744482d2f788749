// The browser workbench's figures; bench/web_workbench.sh starts the
// server and runs this. Chromium runs on two cores (taskset) and the page
// is told it has two, as on a small machine.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { env, launchChromium, servedManifest } from '../tests/web/chromium.mjs';

const BASE = `http://${env('TB_BENCH_SERVER')}:5000`;
const DATASET = env('TB_BENCH_DATASET');
const CLI = env('TB_CLI');
const WORK = env('TB_WORK');
const STEPS = Number(env('TB_STEPS'));
const TILES = env('TB_TILES');
const ROUNDS = Number(env('TB_ROUNDS'));
const CORES = '0,1';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(q * xs.length) - 1)];
const ms = (x) => `${x.toFixed(1)} ms`;
const tileList = (spec) => spec.split(',').flatMap((item) => {
  const [a, b = a] = item.split('-').map(Number);
  return Array.from({ length: b - a + 1 }, (_, i) => a + i);
});

// Chromium through taskset, so that it and its workers have two cores.
const wrapper = path.join(WORK, 'chromium-2-cores');
fs.writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c ${CORES} /usr/bin/chromium "$@"\n`, { mode: 0o755 });

await servedManifest(env('TB_BENCH_SERVER'), 1200);
const browser = await launchChromium({ executablePath: wrapper, protocolTimeout: 600000 });
const context = await browser.createBrowserContext();

// A page of the context with the timing marks: when the ranking began
// (the dataset is in storage), when the page was ready, when the first
// tile was drawn (performance.now(), from the navigation), and for each
// tile key the time from the key event to the frame after its repaint.
async function open() {
  const page = await context.newPage();
  await page.setViewport({ width: 1366, height: 768 });
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 2 });
    window.marks = { steps: [] };
    let keyAt = null;
    window.addEventListener('keydown', (e) => {
      if (e.key === 'PageDown' || e.key === 'PageUp') keyAt = e.timeStamp;
    }, true);
    new MutationObserver(() => {
      const m = window.marks;
      const step = document.getElementById('dataset-step')?.textContent ?? '';
      if (!m.ranking && step.startsWith('Ранжирование')) m.ranking = performance.now();
      if (!m.ready && document.body?.dataset.state === 'ready') m.ready = performance.now();
      const renders = document.getElementById('workbench')?.dataset.renders;
      if (renders && renders !== m.renders) {
        m.renders = renders;
        if (!m.drawn) m.drawn = performance.now();
        if (keyAt !== null) {
          const at = keyAt;
          keyAt = null;
          requestAnimationFrame(() => m.steps.push(performance.now() - at));
        }
      }
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await page.goto(`${BASE}/app/`);
  await page.waitForSelector('body[data-state="ready"]', { timeout: 600000 });
  await page.waitForSelector('#workbench:not([data-busy])');
  return page;
}

const marks = (page) => page.evaluate(() => window.marks);

// The first visit.
const first = await open();
const m1 = await marks(first);
await first.close();
console.log(`first visit (Chromium on 2 cores): dataset ${(m1.ranking / 1000).toFixed(1)} s, ` +
  `ranking ${((m1.ready - m1.ranking) / 1000).toFixed(1)} s, ready ${(m1.ready / 1000).toFixed(1)} s`);

// The second visit, five times.
const drawn = [];
let page;
for (let i = 0; i < 5; i++) {
  page?.close();
  page = await open();
  drawn.push((await marks(page)).drawn);
}
console.log(`second visit, first tile drawn: median ${ms(median(drawn))}, max ${ms(Math.max(...drawn))} (5 visits)`);

// Tile steps by key, each once the one before has been drawn.
for (let i = 0; i < STEPS; i++) {
  await page.keyboard.press(i % 2 === 0 || i > STEPS / 2 ? 'PageDown' : 'PageUp');
  await page.waitForSelector('#workbench:not([data-busy])');
}
await new Promise((ok) => setTimeout(ok, 200));
const steps = (await marks(page)).steps;
console.log(`tile step, key to the frame after its repaint: p50 ${ms(quantile(steps, 0.5))}, ` +
  `p99 ${ms(quantile(steps, 0.99))}, max ${ms(Math.max(...steps))} (${steps.length} steps)`);

// The one-tile search: the page's worker beside the native tool, in turn.
const tiles = tileList(TILES);
const cliDir = path.join(WORK, 'cli');
fs.mkdirSync(cliDir);
for (const name of ['original_tiles', 'original_masks', 'unical', 'nearest.bin'])
  fs.symlinkSync(path.join(DATASET, name), path.join(cliDir, name));
const pageSearch = () => page.evaluate(async (tiles) => {
  const { startCompute, loadInitArgs, loadTarget } = await import('/app/assets.js');
  const { tileRows } = await import('/app/ranking.js');
  const storage = await import('/app/storage.js');
  const nearest = await storage.loadNearest();
  const manifest = await storage.loadDatasetManifest();
  const { compute } = await startCompute(await loadInitArgs(manifest));
  const empty = new Uint8Array(16);
  new DataView(empty.buffer).setUint32(12, 0x40000000, true);
  const inputs = [];
  for (const t of tiles) inputs.push({ tile: t, rows: tileRows(nearest, t), target: await loadTarget(t) });
  // A worker's core is first run by the engine's baseline compiler and
  // optimised in the background: a round of the same searches first, so
  // that the figure is the worker's steady pace.
  for (const input of inputs)
    await compute.call('solve', { ...input, record: empty, effort: 200, seed: 0, keep: 'nothing' });
  const began = performance.now();
  for (const input of inputs)
    await compute.call('solve', { ...input, record: empty, effort: 200, seed: 0, keep: 'nothing' });
  const seconds = (performance.now() - began) / 1000;
  compute.stop();
  return seconds / tiles.length;
}, tiles);
const nativeSearch = () => {
  const table = path.join(WORK, 'table.bin');
  fs.rmSync(table, { force: true });
  // On the cores Chromium has, so that both share the same machine.
  const r = spawnSync('taskset', ['-c', CORES, CLI, 'solve', '--dir', cliDir, '--tiles', TILES, '--effort', '200',
    '--threads', '1', '--table', table, '--json'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return JSON.parse(r.stdout.trim().split('\n').at(-1)).secondsPerTile;
};
const ratios = [];
for (let round = 1; round <= ROUNDS; round++) {
  const native = nativeSearch();
  const inPage = await pageSearch();
  ratios.push(inPage / native);
  console.log(`search round ${round}: page ${(inPage * 1000).toFixed(1)} ms/tile, ` +
    `native ${(native * 1000).toFixed(1)} ms/tile, ratio ${(inPage / native).toFixed(2)}`);
}
console.log(`one-tile search, page / native on one core: median ratio ${median(ratios).toFixed(2)} ` +
  `(tiles ${TILES}, effort 200)`);
await browser.close();
