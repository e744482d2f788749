// The browser workbench's view and searches in headless Chromium against a
// real contest server (run.sh starts it on TB_SERVER_C with a small demo
// dataset), each result checked against the command line tool on the same
// records: tile steps by key and button, the layer keys and a rank step
// scored as `tilebreaker-cli render` scores them, a search stored as
// `solve` finds it, a stopped search, runs of many tiles equal to
// `solve`'s table (whole, and stopped), the overview, and a reload
// that resumes from storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { env, launchChromium, servedManifest, watchedPage } from './chromium.mjs';

const BASE = `http://${env('TB_SERVER_C')}:5000`;
const CLI = env('TB_CLI');
const DEMO = env('TB_DEMO');
const WORK = env('TB_WORK');
const EMPTY_SCORE = 0x40000000;

let browser;
let page; // one visitor through every test, as a volunteer works

before(async () => {
  browser = await launchChromium();
  await servedManifest(env('TB_SERVER_C'));
  page = await watchedPage(await browser.createBrowserContext());
  // What the page does with its workers, seen from outside: how many it
  // ended, and (when a test asks) an Esc pressed the moment a search is
  // handed to a worker, so that the stop finds the search in the worker.
  await page.evaluateOnNewDocument(() => {
    window.workersEnded = 0;
    window.escOnSolve = false;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      post.call(this, message, ...rest);
      if (message?.op === 'solve' && window.escOnSolve) {
        window.escOnSolve = false;
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
      }
    };
    const terminate = Worker.prototype.terminate;
    Worker.prototype.terminate = function () {
      window.workersEnded++;
      terminate.call(this);
    };
  });
  await page.goto(`${BASE}/app/`);
  await ready();
});

after(async () => {
  await browser?.close();
});

async function ready() {
  await page.waitForSelector('body[data-state="ready"]', { timeout: 120000 });
  await settled();
}

// Every command the view has queued has been drawn.
const settled = () => page.waitForSelector('#workbench:not([data-busy])', { timeout: 30000 });
const text = (selector) => page.$eval(selector, (e) => e.textContent);

async function press(key, modifiers = []) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
  await settled();
}

// The page's storage, once its writes are done: the record table and the
// current tile.
const stored = async () => {
  await page.waitForSelector('body:not([data-storing])');
  return page.evaluate(async () => {
    const s = await import('/app/storage.js');
    return { records: Array.from(await s.loadRecords()), last: await s.loadLastTile() };
  });
};

// Whether canvas `id` shows exactly the stored picture of tile t.
const showsTile = (id, t) => page.evaluate(async (id, t) => {
  const s = await import('/app/storage.js');
  const bitmap = await createImageBitmap(new Blob([await s.loadFile(`unical/${t}.png`)]),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const c = new OffscreenCanvas(bitmap.width, bitmap.height);
  c.getContext('2d').drawImage(bitmap, 0, 0);
  const want = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const canvas = document.getElementById(id);
  const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return got.length === want.length && got.every((v, i) => v === want[i]);
}, id, t);

const recordOf = (records, t) => Buffer.from(records.slice(16 * t, 16 * t + 16));
const scoreOf = (record) => record.readUInt32LE(12);

// A dataset folder of the demo's pictures and ranking with this table as
// its breaked.bin, for the command line tool.
let folders = 0;
function folderWith(table) {
  const dir = path.join(WORK, `cli-view-${folders++}`);
  fs.mkdirSync(dir);
  for (const name of ['original_tiles', 'original_masks', 'unical', 'nearest.bin'])
    fs.symlinkSync(path.join(DEMO, name), path.join(dir, name));
  fs.writeFileSync(path.join(dir, 'breaked.bin'), Buffer.from(table));
  return dir;
}

function cli(args) {
  const r = spawnSync(CLI, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${CLI} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

test('first visit: the ranking is made with its progress and the workbench opens on tile 249', async () => {
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(seen.some((t) => /^Ранжирование кандидатов: \d+ из 8701 тайлов$/.test(t)), seen.join(' | '));
  assert.equal(await text('#tile-id'), 'Tile ID: 249');
  assert.ok(await showsTile('pic-target', 249));
  assert.deepEqual(page.errors, []);
});

test('a tile step by key and by button: the label, the pictures and the stored tile change', async () => {
  await press('PageDown');
  assert.equal(await text('#tile-id'), 'Tile ID: 250');
  assert.ok(await showsTile('pic-target', 250));
  await page.waitForFunction(async () => (await (await import('/app/storage.js')).loadLastTile()) === 250);
  await page.click('#prev-tile');
  await settled();
  assert.equal(await text('#tile-id'), 'Tile ID: 249');
  assert.ok(await showsTile('pic-target', 249));
  await page.waitForFunction(async () => (await (await import('/app/storage.js')).loadLastTile()) === 249);
  // At the ends the steps are disabled, as in the window.
  await press('KeyG', ['Control']);
  await page.waitForSelector('#goto-dialog[open]');
  await page.$eval('#goto-number', (e) => { e.value = '8700'; });
  await press('Enter');
  assert.equal(await text('#tile-id'), 'Tile ID: 8700');
  assert.equal(await page.$eval('#next-tile', (b) => b.disabled), true);
  await press('PageDown');
  assert.equal(await text('#tile-id'), 'Tile ID: 8700');
});

test('the layer keys and a rank step re-render with the command line\'s score', async () => {
  const t = 300;
  await press('KeyG', ['Control']);
  await page.$eval('#goto-number', (e, t) => { e.value = String(t); }, t);
  await press('Enter');
  assert.equal(await text('#tile-id'), `Tile ID: ${t}`);
  await press('Digit3');
  await press('KeyW'); // layer 1, next candidate
  await press('KeyE'); // layer 2, twice
  await press('KeyE');
  await press('KeyR'); // layer 3 is beyond three layers: nothing
  assert.equal(await page.$eval('#layer-count', (s) => s.value), '2');

  const order = JSON.parse(cli(['layer-order', '--layers', '3', '--masks', '0,0,0']));
  let record = recordOf((await stored()).records, t);
  const ranks = (r) => [0, 1, 2, 3].map((q) => r.readUInt16LE(4 + 2 * q));
  const want = [0, 0, 0, 0];
  want[order.layerQuadrant[1]] = 1;
  want[order.layerQuadrant[2]] = 2;
  assert.deepEqual(ranks(record), want);
  assert.equal(record[0], (order.permutation << 2) | 2);
  // The slot no layer uses is hidden; its buttons are there but unused.
  const unused = order.layerOrder.indexOf(-1);
  assert.equal(await page.$eval(`#pic-slot-${unused}`, (c) => c.classList.contains('unused')), true);

  // A rank step by button: the base layer's slot goes one up.
  await page.click(`#next-rank-${order.layerQuadrant[0]}`);
  await settled();
  record = recordOf((await stored()).records, t);
  want[order.layerQuadrant[0]] = 1;
  assert.deepEqual(ranks(record), want);
  const dir = folderWith((await stored()).records);
  const score = Number(cli(['render', '--dir', dir, '--tile', String(t)]).trim());
  assert.equal(scoreOf(record), score);
  assert.equal(await text('#score'), `Ошибка: ${score}`);
  // Undo takes the step back, with its score.
  await press('KeyZ', ['Control']);
  assert.equal(ranks(recordOf((await stored()).records, t))[order.layerQuadrant[0]], 0);
});

test('a search improves the tile and stores what solve finds', async () => {
  await press('PageDown'); // tile 301, no breakdown yet: the view scores its empty record
  const start = (await stored()).records;
  assert.notEqual(scoreOf(recordOf(start, 301)), EMPTY_SCORE);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyB');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Подбор: разбор улучшен',
    { timeout: 60000 });
  await settled();
  const dir = folderWith(start);
  cli(['solve', '--dir', dir, '--tiles', '301', '--effort', '200', '--seed', '0', '--threads', '1']);
  const want = recordOf(fs.readFileSync(path.join(dir, 'breaked.bin')), 301);
  const got = recordOf((await stored()).records, 301);
  assert.ok(got.equals(want), `${got.toString('hex')} != ${want.toString('hex')}`);
  assert.equal(await text('#score'), `Ошибка: ${scoreOf(want)}`);
});

test('a search stopped in its worker ends that worker and changes nothing', async () => {
  await press('PageDown'); // tile 302
  const before = (await stored()).records;
  const ended = await page.evaluate(() => window.workersEnded);
  await page.evaluate(() => { window.escOnSolve = true; });
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyB');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Подбор остановлен');
  assert.equal(await page.evaluate(() => window.escOnSolve), false, 'the search never reached a worker');
  assert.equal(await page.evaluate(() => window.workersEnded), ended + 1);
  await new Promise((ok) => setTimeout(ok, 300));
  assert.deepEqual((await stored()).records, before);
  // The next search runs on a new worker.
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyB');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Подбор: разбор улучшен',
    { timeout: 60000 });
});

test('a run of many tiles gives the table solve gives, whatever the workers', async () => {
  const start = (await stored()).records;
  await press('KeyB', ['Control', 'Shift']);
  await page.waitForSelector('#batch-dialog[open]');
  await page.keyboard.type('0-39,300-302');
  await page.$eval('#batch-effort', (e) => { e.value = '30'; });
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-batch]');
  await page.waitForSelector('body:not([data-batch])', { timeout: 120000 });
  assert.match(await text('#batch-status'), /^Подбор всех завершён: 43 из 43, улучшено \d+, точно \d+ за \d+ с$/);
  const dir = folderWith(start);
  cli(['solve', '--dir', dir, '--tiles', '0-39,300-302', '--effort', '30', '--seed', '0', '--threads', '3']);
  const want = fs.readFileSync(path.join(dir, 'breaked.bin'));
  const got = Buffer.from((await stored()).records);
  assert.ok(got.equals(want), 'the tables differ');
  assert.ok(!got.equals(Buffer.from(start)), 'the run changed nothing');
});

test('a run stopped: the tiles in hand finish, the rest keep their records', async () => {
  const start = (await stored()).records;
  await press('KeyB', ['Control', 'Shift']);
  await page.waitForSelector('#batch-dialog[open]');
  await page.$eval('input[name="batch-choice"][value="all"]', (r) => { r.checked = true; });
  await page.$eval('#batch-effort', (e) => { e.value = '30'; });
  await page.click('#batch-accept');
  // Stopped once some tiles are done, so that some are in hand.
  await page.waitForFunction(() => /^Подбор всех: [1-9]/.test(document.getElementById('batch-status').textContent));
  await press('KeyB', ['Control', 'Shift']);
  await page.waitForSelector('body:not([data-batch])', { timeout: 120000 });
  const end = /^Подбор всех остановлен: (\d+) из 8701, улучшено \d+, точно \d+ за \d+ с$/.exec(await text('#batch-status'));
  assert.ok(end, await text('#batch-status'));
  const done = Number(end[1]);
  assert.ok(done > 0 && done < 8701, String(done));
  // The tiles are handed out in order: those done are the first ones.
  const dir = folderWith(start);
  cli(['solve', '--dir', dir, '--tiles', `0-${done - 1}`, '--effort', '30', '--seed', '0', '--threads', '2']);
  assert.ok(Buffer.from((await stored()).records).equals(fs.readFileSync(path.join(dir, 'breaked.bin'))));
});

test('the overview: worst first, by keys, Enter opens the tile; only the rows on screen exist', async () => {
  const scores = (await stored()).records;
  const score = (t) => scoreOf(recordOf(scores, t));
  const worst = Array.from({ length: 8701 }, (_, t) => t).sort((a, b) => score(b) - score(a) || a - b);
  await press('KeyO', ['Control']);
  await page.waitForSelector('#overview-dialog[open] .ov-cell[aria-selected="true"]');
  assert.equal(await text('#overview-count'), 'Тайлов: 8701');
  assert.equal(await page.$eval('.ov-cell[aria-selected="true"]', (c) => c.dataset.tile), String(worst[0]));
  assert.ok(await page.$$eval('.ov-cell', (cells) => cells.length) < 500);
  await page.keyboard.press('End');
  assert.equal(await page.$eval('.ov-cell[aria-selected="true"]', (c) => c.dataset.tile), String(worst[8700]));
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await press('Enter');
  await page.waitForSelector('#overview-dialog:not([open])');
  assert.equal(await text('#tile-id'), `Tile ID: ${worst[1]}`);
});

test('a reload resumes from storage: the same tile and records, only the manifest asked for, nothing downloaded or ranked again', async () => {
  const before = await stored();
  const label = await text('#tile-id');
  page.requests.length = 0;
  await page.evaluate(() => { window.progressSeen = []; });
  await page.reload();
  await ready();
  assert.equal(await text('#tile-id'), label);
  assert.deepEqual(await stored(), before);
  assert.deepEqual(page.requests.filter((r) => r.includes(' /dataset/')), ['GET /dataset/manifest.json']);
  const seen = await page.evaluate(() => window.progressSeen);
  assert.ok(!seen.some((t) => t.startsWith('Ранжирование')), seen.join(' | '));
  assert.deepEqual(page.errors, []);
});
