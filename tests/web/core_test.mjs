// The page's core in headless Chromium, through the page's own modules and
// worker, against tilebreaker-cli on the same datasets (core_run.sh serves
// an exact one and a noisy one stored as palette images): the first
// visit's ranking (nearest.bin's bytes, or refused and not stored when the
// manifest names others), and for one table of cases, render's score,
// layer order, pictures and difference maps against render, layer-order,
// diff and the source tiles turned by ImageMagick, and solve's records
// against solve's table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const CLI = env('TB_CLI');
const WORK = env('TB_WORK');
const DATASETS = {
  exact: { server: env('TB_SERVER_EXACT'), dir: env('TB_DEMO_EXACT') },
  noisy: { server: env('TB_SERVER_NOISY'), dir: env('TB_DEMO_NOISY') },
};
const TILE_COUNT = 8701;
const EMPTY_SCORE = 0x40000000;
const MISMATCH = 'Ранжирование кандидатов, посчитанное в браузере, не совпало с ранжированием ' +
  'сервера (nearest.bin) и не сохранено. Обновите страницу, чтобы посчитать его заново.';

const cli = (args) => execFileSync(CLI, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
// The RGB bytes of an image file (ImageMagick), turned `turns` quarter
// turns counter-clockwise first.
const rgbOf = (file, turns = 0) =>
  execFileSync('convert', [file, ...(turns ? ['-rotate', String(-90 * turns)] : []), '-depth', '8', 'rgb:-']);
const rgbOfRgba = (rgba) => Buffer.from(rgba.filter((_, i) => i % 4 !== 3));

let browser;

before(async () => {
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--no-proxy-server',
      '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  // The servers are up once their archives are made.
  for (const { server } of Object.values(DATASETS)) {
    for (let i = 0; ; i++) {
      const answer = await fetch(`http://${server}:5000/dataset/manifest.json`).catch(() => null);
      if (answer?.status === 200) break;
      if (i === 300) throw new Error(`${server} does not hand out its dataset`);
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
});

after(async () => {
  await browser?.close();
});

// An empty page beside the page's files (core_run.sh adds harness.html to
// the served folder), in a fresh profile: the test runs the page's modules
// itself, without the page's shell. (Intercepting the shell's request
// instead now and then left a worker's module request unanswered.)
async function openPage(server) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`http://${server}:5000/app/harness.html`);
  return page;
}

// The first visit's steps in the page: the dataset, the ranking in two
// workers (with the progress seen), and a worker given the assets.
async function firstVisit(page) {
  return page.evaluate(async () => {
    const { ensureDataset } = await import('./dataset.js');
    const ranking = await import('./ranking.js');
    const { loadInitArgs, loadTargets } = await import('./assets.js');
    const { createCompute } = await import('./compute.js');
    const { manifest } = await ensureDataset();
    const progress = [];
    const { nearest, computed } = await ranking.ensureRanking(manifest, {
      workers: 2, onProgress: (done, total) => progress.push([done, total]) });
    const again = await ranking.ensureRanking(manifest);
    const compute = createCompute();
    const init = await compute.call('init', await loadInitArgs(manifest));
    window.core = { compute, nearest, tileRows: ranking.tileRows, loadTargets };
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', nearest));
    return { computed, againComputed: again.computed, init, progress: [progress[0], progress.at(-1)],
      monotonic: progress.every((p, i) => i === 0 || p[0] >= progress[i - 1][0]),
      sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
  });
}

const sha256File = (file) => execFileSync('sha256sum', [file], { encoding: 'utf8' }).slice(0, 64);

// Records: the demo's truth, the truth with every rank moved on (a wrong
// breakdown of the same masks), the truth with one layer more (four: one
// layer) or with every mask turned once (each scored, so that a search
// keeps them), and the empty record.
function recordsOf(dir) {
  const truth = fs.readFileSync(path.join(dir, 'truth.bin'));
  const of = {
    truth: (t) => Buffer.from(truth.subarray(16 * t, 16 * t + 16)),
    moved: (t) => {
      const r = of.truth(t);
      for (let q = 0; q < 4; q++) r.writeUInt16LE((r.readUInt16LE(4 + 2 * q) + 3) % 1068, 4 + 2 * q);
      r.writeUInt32LE(EMPTY_SCORE, 12);
      return r;
    },
    recounted: (t) => {
      const r = of.truth(t);
      r[0] = (r[0] & ~3) | (((r[0] & 3) + 1) & 3);
      r.writeUInt32LE(0x3fffffff, 12);
      return r;
    },
    remasked: (t) => {
      const r = of.truth(t);
      for (let k = 1; k <= 3; k++) r[k] = (r[k] & ~3) | ((r[k] + 1) & 3);
      r.writeUInt32LE(0x3fffffff, 12);
      return r;
    },
    empty: () => {
      const r = Buffer.alloc(16);
      r.writeUInt32LE(EMPTY_SCORE, 12);
      return r;
    },
  };
  // Two tiles of each layer count.
  of.tiles = [];
  for (let sel = 0; sel < 4; sel++)
    of.tiles.push(...[...Array(400).keys()].filter((t) => (truth[16 * t] & 3) === sel).slice(0, 2));
  return of;
}

function tableWith(entries) {
  const table = Buffer.alloc(TILE_COUNT * 16);
  for (let t = 0; t < TILE_COUNT; t++) table.writeUInt32LE(EMPTY_SCORE, 16 * t + 12);
  for (const [t, record] of entries) record.copy(table, 16 * t);
  return table;
}

// The cases, for every dataset: which record of which tiles, at which
// threshold of the slot maps; what a search starts from, its effort, seed
// and what it keeps (no effort or seed: the defaults, 200 and 0), of two
// tiles of each layer count unless it names its tiles and dataset.
const RENDER_CASES = [
  { record: 'truth', threshold: 255 },
  { record: 'moved', threshold: 40 },
  { record: 'empty', threshold: 0, only: 1 },
];
const SOLVE_CASES = [
  { start: 'empty', keep: 'nothing' },
  { start: 'moved', effort: 30, keep: 'nothing' },
  { start: 'recounted', effort: 30, seed: 7, keep: 'layers' },
  { start: 'remasked', effort: 30, seed: 3, keep: 'masks' },
  // A tile whose search this seed changes.
  { start: 'empty', effort: 1000, seed: 5, keep: 'nothing', dataset: 'noisy', tiles: [20] },
];

async function render(page, tile, record, threshold, targetBytes) {
  return page.evaluate(async (tile, record, threshold, targetBytes) => {
    const [stored] = await core.loadTargets(tile, 1);
    const target = targetBytes === null ? stored : stored.slice(0, targetBytes);
    const r = await core.compute.call('render', { tile, rows: core.tileRows(core.nearest, tile),
      record: new Uint8Array(record), target, threshold });
    const list = (p) => (p ? Array.from(p) : null);
    return { ...r, target: list(r.target), composite: list(r.composite), slots: r.slots.map(list),
      maps: r.maps.map(list) };
  }, tile, [...record], threshold, targetBytes);
}

async function checkRender(page, name, records, c) {
  const { dir } = DATASETS[name];
  const d = path.join(WORK, `${name}-render`);
  fs.mkdirSync(d, { recursive: true });
  for (const tile of records.tiles.slice(0, c.only ?? Infinity)) {
    const what = `${name}: render ${c.record} record of tile ${tile} at threshold ${c.threshold}`;
    const record = records[c.record](tile);
    fs.writeFileSync(path.join(dir, 'breaked.bin'), tableWith([[tile, record]]));
    const composite = path.join(d, `${tile}.png`);
    const score = Number(cli(['render', '--dir', dir, '--tile', String(tile), '--out', composite]));
    const r = await render(page, tile, record, c.threshold, null);
    assert.equal(r.score, score, `${what}: score`);
    assert.equal(r.scored, true, what);
    const side = r.width;
    assert.deepEqual([r.width, r.height], [side, side], what);
    const sel = record[0] & 3;
    const masks = [...record.subarray(1, 1 + sel)].map((m) => `0x${m.toString(16)}`);
    const order = JSON.parse(cli(['layer-order', '--layers', String(sel + 1),
      ...(sel ? ['--masks', masks.join(',')] : [])]));
    assert.deepEqual({ permutation: r.bestPermutation, layerOrder: r.layerOrder, layerQuadrant: r.layerQuadrant },
      order, `${what}: layer order`);
    const target = path.join(dir, 'unical', `${tile}.png`);
    assert.ok(rgbOfRgba(r.target).equals(rgbOf(target)), `${what}: target`);
    assert.ok(rgbOfRgba(r.composite).equals(rgbOf(composite)), `${what}: composite`);
    for (let q = 0; q < 4; q++) {
      const c4 = r.slotCandidates[q];
      const source = path.join(dir, 'original_tiles', `${String(c4 >> 2).padStart(3, '0')}.png`);
      assert.ok(rgbOfRgba(r.slots[q]).equals(rgbOf(source, c4 & 3)), `${what}: slot ${q} (candidate ${c4})`);
      const slot = path.join(d, `slot${q}.png`);
      execFileSync('convert', [source, '-rotate', String(-90 * (c4 & 3)), `PNG24:${slot}`]);
      const map = path.join(d, `map${q}.png`);
      cli(['diff', target, slot, '--threshold', String(c.threshold), '--map', map]);
      assert.ok(rgbOfRgba(r.maps[q]).equals(rgbOf(map)), `${what}: map ${q}`);
    }
  }
}

async function checkSolve(page, name, records, c) {
  const { dir } = DATASETS[name];
  const tiles = c.tiles ?? records.tiles;
  const table = path.join(WORK, `${name}-solve.bin`);
  const starts = tiles.map((t) => [t, records[c.start](t)]);
  fs.writeFileSync(table, tableWith(starts));
  cli(['solve', '--dir', dir, '--tiles', tiles.join(','), '--table', table, '--threads', '1',
    ...(c.effort ? ['--effort', String(c.effort)] : []), ...(c.seed ? ['--seed', String(c.seed)] : []),
    ...(c.keep !== 'nothing' ? ['--keep', c.keep] : [])]);
  const solved = fs.readFileSync(table);
  for (const [tile, start] of starts) {
    const r = await page.evaluate(async (tile, start, c) => {
      const [target] = await core.loadTargets(tile, 1);
      const args = { tile, rows: core.tileRows(core.nearest, tile), record: new Uint8Array(start), target,
        keep: c.keep };
      if (c.effort) args.effort = c.effort;
      if (c.seed) args.seed = c.seed;
      const s = await core.compute.call('solve', args);
      return { ...s, record: Array.from(s.record) };
    }, tile, [...start], c);
    const cliRecord = solved.subarray(16 * tile, 16 * tile + 16);
    const what = `${name}: solve of tile ${tile} from the ${c.start} record (${JSON.stringify(c)})`;
    assert.deepEqual(r.record, [...cliRecord], what);
    assert.equal(r.improved, !cliRecord.equals(start), what);
    assert.ok(r.evaluations > 0, what);
  }
}

for (const name of Object.keys(DATASETS)) {
  test(`${name}: the first visit's ranking, then render and solve give tilebreaker-cli's bits`, async () => {
    const { server, dir } = DATASETS[name];
    const page = await openPage(server);
    const visit = await firstVisit(page);
    assert.equal(visit.computed, true);
    assert.equal(visit.againComputed, false, 'the second visit loads it from storage');
    assert.equal(visit.sha256, sha256File(path.join(dir, 'nearest.bin')));
    assert.deepEqual(visit.progress, [[0, TILE_COUNT], [TILE_COUNT, TILE_COUNT]]);
    assert.ok(visit.monotonic);
    assert.deepEqual(visit.init.problems, []);
    const records = recordsOf(dir);
    for (const c of RENDER_CASES) await checkRender(page, name, records, c);
    for (const c of SOLVE_CASES.filter((c) => (c.dataset ?? name) === name))
      await checkSolve(page, name, records, c);

    // A target that is not a picture: nothing to score it against, and no
    // maps; the rest is shown.
    const tile = records.tiles[5];
    const r = await render(page, tile, records.truth(tile), 255, 100);
    assert.equal(r.scored, false);
    assert.equal(r.score, EMPTY_SCORE);
    assert.equal(r.target, null);
    assert.deepEqual(r.maps, [null, null, null, null]);
    assert.ok(r.composite && r.slots.every((s) => s));
    const failed = await page.evaluate(async (tile) => {
      const args = { tile, rows: core.tileRows(core.nearest, tile), record: new Uint8Array(16),
        target: new Uint8Array(8) };
      return core.compute.call('solve', args).then(() => 'solved', (e) => e.message);
    }, tile);
    assert.match(failed, /unical\/\d+\.png: cannot load/);
    assert.deepEqual(page.errors, []);
    await page.browserContext().close();
  });
}

test('a ranking that is not the manifest\'s is refused and nothing is stored', async () => {
  const page = await openPage(DATASETS.exact.server);
  const outcome = await page.evaluate(async () => {
    const { ensureDataset } = await import('./dataset.js');
    const { ensureRanking, RankingError } = await import('./ranking.js');
    const storage = await import('./storage.js');
    const { manifest } = await ensureDataset();
    const refused = await ensureRanking({ ...manifest, nearestSha256: '0'.repeat(64) }, { workers: 2 })
      .then(() => null, (e) => [e instanceof RankingError, e.message]);
    return { refused, stored: (await storage.loadNearest()) !== undefined };
  });
  assert.deepEqual(outcome, { refused: [true, MISMATCH], stored: false });
  await page.browserContext().close();
});
