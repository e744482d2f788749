// The browser workbench in headless Chromium against a real contest server
// (run.sh starts it and passes its address): the first visit with the
// dataset (and the ranking the page makes), a reload from storage, damaged archives refused, a save
// compared with the command line tool's, the identity's export and import,
// and a server that goes away mid-save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { env, launchChromium, servedManifest, watchedPage } from './chromium.mjs';

const SERVER_A = env('TB_SERVER_A'); // serves the page; killed by the last test
const SERVER_B = env('TB_SERVER_B'); // takes the command line tool's uploads
const BASE = `http://${SERVER_A}:5000`;
const CLI = env('TB_CLI');
const DEMO = env('TB_DEMO');
const WORK = env('TB_WORK');
const PIDS = [Number(env('TB_SERVER_A_PID')), Number(env('TB_SERVER_B_PID'))];
const OTHER_UUID = '0000ABCD-00000001-00000002-00000003';

const UPLOAD_FAILED = 'Не могу отправить данные на сервер!\nВы сейчас подключены к Интернету?';
const DOWNLOAD_FAILED = 'Не могу получить данные от сервера!\nВы сейчас подключены к Интернету?';
const TABLE_BYTES = 139216;

const truth = fs.readFileSync(path.join(DEMO, 'truth.bin'));
const record = (t) => truth.subarray(16 * t, 16 * t + 16);

// A table with the demo's exact record for the tiles `keep` takes and
// empty records elsewhere.
function table(keep) {
  const t = Buffer.alloc(TABLE_BYTES);
  for (let i = 0; i < 8701; i++) {
    if (keep(i)) record(i).copy(t, 16 * i);
    else t.writeUInt32LE(0x40000000, 16 * i + 12);
  }
  return t;
}

let browser;
let manifest; // the server's, as it serves it
let archive; // the server's archive bytes
let firstPage; // the page of the first visit, kept for the later tests

before(async () => {
  browser = await launchChromium();
  // Both servers are up once their archives are made.
  for (const server of [SERVER_A, SERVER_B]) manifest = await servedManifest(server);
  archive = Buffer.from(await (await fetch(`${BASE}/dataset/dataset.tar`)).arrayBuffer());
  // Another contributor's exact records on both servers: a save's merge
  // takes them.
  const other = path.join(WORK, 'other');
  fs.mkdirSync(other, { recursive: true });
  fs.writeFileSync(path.join(other, 'uuid.txt'), OTHER_UUID);
  fs.writeFileSync(path.join(other, 'breaked.bin'), table((i) => i % 50 === 0));
  run(['sync', '--dir', other, '--server', SERVER_A]);
  run(['sync', '--dir', other, '--server', SERVER_B]);
});

after(async () => {
  await browser?.close();
});

// A page at /app/ in its own fresh profile (storage), watched (see
// chromium.mjs), its requests answered by `intercept` when given.
async function openPage({ context, intercept } = {}) {
  context ??= await browser.createBrowserContext();
  const page = await watchedPage(context);
  if (intercept) {
    await page.setRequestInterception(true);
    page.on('request', (r) => intercept(r).catch((e) => page.errors.push(String(e))));
  }
  await page.goto(`${BASE}/app/`);
  await settled(page);
  return page;
}

// The first visit ranks the dataset's tiles in the page before it is
// ready; on a busy machine that takes a while.
async function settled(page) {
  await page.waitForSelector('body:not([data-state="loading"])', { timeout: 120000 });
  return page.$eval('body', (b) => b.dataset.state);
}

// What the page's storage holds: the dataset's manifest, the number of
// files, the files whose bytes do not have the server's SHA-256, the
// record table and the identity.
function stored(page, serverFiles = []) {
  return page.evaluate(async (files) => {
    const s = await import('/app/storage.js');
    const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
    const db = await new Promise((ok, no) => {
      const r = indexedDB.open('tilebreaker');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => no(r.error);
    });
    const count = await new Promise((ok) => {
      const r = db.transaction('files').objectStore('files').count();
      r.onsuccess = () => ok(r.result);
    });
    const wrong = [];
    for (const f of files) {
      const bytes = await s.loadFile(f.path);
      if (!bytes || hex(await crypto.subtle.digest('SHA-256', bytes)) !== f.sha256) wrong.push(f.path);
    }
    const records = await s.loadRecords();
    return {
      manifest: (await s.loadDatasetManifest()) ?? null,
      count,
      wrong,
      records: records ? Array.from(records) : null,
      uuid: (await s.loadUuid()) ?? null,
    };
  }, serverFiles);
}

const notices = (page) => page.$$eval('.notice p', (ps) => ps.map((p) => p.textContent));

function run(args) {
  const r = spawnSync(CLI, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${CLI} ${args.join(' ')}: ${r.stderr}`);
}

// A query on a server's database, once the server has let it go.
async function sql(serverDir, query) {
  for (let i = 0; ; i++) {
    const r = spawnSync('sqlite3', [path.join(serverDir, 'contest.sqlite'), query], { encoding: 'utf8' });
    if (r.status === 0) return r.stdout.trim();
    if (i === 100 || !r.stderr.includes('locked')) assert.fail(r.stderr);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

test('first visit: the dataset is fetched with its progress, checked and stored', async () => {
  firstPage = await openPage();
  assert.equal(await settled(firstPage), 'ready');
  assert.deepEqual(firstPage.errors, []);
  const seen = await firstPage.evaluate(() => window.progressSeen);
  assert.ok(seen.some((t) => /^Архив данных: \d+,\d из \d+,\d МБ$/.test(t)), seen.join(' | '));
  assert.ok(seen.includes('Проверка архива…'), seen.join(' | '));
  const s = await stored(firstPage, manifest.files);
  assert.equal(s.count, manifest.files.length);
  assert.deepEqual(s.wrong, []);
  assert.equal(s.manifest.archive.sha256, manifest.archive.sha256);
  assert.equal(s.records.length, TABLE_BYTES);
  assert.match(s.uuid, /^[0-9A-F]{8}(-[0-9A-F]{8}){3}$/);
  assert.equal(await firstPage.$eval('#uuid', (e) => e.textContent), s.uuid);
  assert.deepEqual(await notices(firstPage), ['Ваш UUID сгенерирован и сохранён в хранилище браузера']);
  // Keyboard first: the save button has the focus once the data are there.
  assert.equal(await firstPage.evaluate(() => document.activeElement.id), 'save');
});

test('a reload starts from storage without asking for the dataset again', async () => {
  const before = await stored(firstPage);
  firstPage.requests.length = 0;
  await firstPage.reload();
  assert.equal(await settled(firstPage), 'ready');
  // Only the manifest is asked for, to see that the server names the same dataset.
  assert.deepEqual(firstPage.requests.filter((r) => r.includes('/dataset/')), ['GET /dataset/manifest.json']);
  const after = await stored(firstPage);
  assert.equal(after.uuid, before.uuid);
  assert.deepEqual(await notices(firstPage), []); // no second identity
  assert.deepEqual(firstPage.errors, []);
});

test('a stored dataset the server no longer names is replaced; without an answer the stored one serves', async () => {
  // Storage holds a dataset whose archive the server does not name.
  await firstPage.evaluate(async () => {
    const s = await import('/app/storage.js');
    const db = await new Promise((ok, no) => {
      const r = indexedDB.open('tilebreaker');
      r.onsuccess = () => ok(r.result);
      r.onerror = () => no(r.error);
    });
    const old = await s.loadDatasetManifest();
    const tx = db.transaction('state', 'readwrite');
    tx.objectStore('state').put({ ...old, archive: { ...old.archive, sha256: '0'.repeat(64) } }, 'dataset');
    await new Promise((ok) => (tx.oncomplete = ok));
  });
  firstPage.requests.length = 0;
  await firstPage.reload();
  assert.equal(await settled(firstPage), 'ready');
  assert.ok(firstPage.requests.includes('GET /dataset/dataset.tar'), firstPage.requests.join(' | '));
  assert.deepEqual(await notices(firstPage), ['На сервере новые данные конкурса: они загружены вместо прежних']);
  await firstPage.click('.notice button');
  const s = await stored(firstPage, manifest.files);
  assert.equal(s.manifest.archive.sha256, manifest.archive.sha256);
  assert.deepEqual(s.wrong, []);
  // The ranking it names is the same, so it was kept, not made again.
  assert.equal(await firstPage.evaluate(() => window.progressSeen.some((t) => t.startsWith('Ранжирование'))), false);

  // A server that does not answer: the page starts on what it stored.
  const offline = await openPage({
    context: firstPage.browserContext(),
    intercept: async (r) => (r.url().includes('/dataset/') ? r.abort('internetdisconnected') : r.continue()),
  });
  assert.equal(await settled(offline), 'ready');
  assert.deepEqual(await notices(offline), []);
  await offline.close();
  assert.deepEqual(firstPage.errors, []);
});

test('a damaged archive is refused and nothing of it is kept', async () => {
  const firstData = 512 + 7; // a byte of original_tiles/000.png
  const cases = [
    { name: 'a file byte changed', body: (a) => { a[firstData] ^= 1; return a; },
      message: /SHA-256 файла «original_tiles\/000\.png» не сходится/ },
    { name: 'a header byte changed', body: (a) => { a[3] ^= 1; return a; },
      message: /заголовок на байте 0 не сходится с контрольной суммой/ },
    { name: 'cut short', body: (a) => a.subarray(0, a.length - 700), message: /получено \d+ байт из \d+/ },
    { name: 'longer than the manifest', body: (a) => Buffer.concat([a, Buffer.alloc(512)]),
      message: /сервер прислал больше \d+ байт/ },
    { name: 'the end blocks not zero', body: (a) => { a[a.length - 1] = 1; return a; },
      message: /кончается не так/ },
  ];
  for (const c of cases) {
    const page = await openPage({
      intercept: async (r) => {
        if (!r.url().endsWith('/dataset/dataset.tar')) return r.continue();
        return r.respond({ status: 200, contentType: 'application/x-tar', body: c.body(Buffer.from(archive)) });
      },
    });
    assert.equal(await settled(page), 'failed', c.name);
    const step = await page.$eval('#dataset-step', (e) => e.textContent);
    assert.match(step, /^Архив данных повреждён: /, c.name);
    assert.match(step, c.message, c.name);
    assert.match(step, /Ничего не сохранено/, c.name);
    const s = await stored(page);
    assert.equal(s.manifest, null, c.name);
    assert.equal(s.count, 0, c.name);
    await page.browserContext().close();
  }
});

test('a manifest longer than any honest one is refused unread', async () => {
  const page = await openPage({
    intercept: async (r) => {
      if (!r.url().endsWith('/dataset/manifest.json')) return r.continue();
      return r.respond({ status: 200, contentType: 'application/json', body: ' '.repeat(9 << 20) });
    },
  });
  assert.equal(await settled(page), 'failed');
  assert.match(await page.$eval('#dataset-step', (e) => e.textContent), /неверный список данных: он слишком длинный/);
  assert.equal((await stored(page)).manifest, null);
  await page.browserContext().close();
});

test('the merge keeps the better record, and only records in range', async () => {
  const page = firstPage;
  const rows = await page.evaluate(async () => {
    const { emptyTable, mergeTable } = await import('/app/records.js');
    // Each case: the local record's score, the server's record (bytes 0-11
    // and its score), whether it replaces the local one.
    const cases = [
      { local: 500, head: 0x21, masks: [0x56, 0, 0], ranks: [1, 2, 3, 1067], score: 499, taken: true },
      { local: 500, head: 0, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 500, taken: false },
      { local: 500, head: 0, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 501, taken: false },
      { local: 0x40000000, head: 0, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 0x40000000, taken: false },
      { local: 5, head: 0, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 0x80000000, taken: false },
      { local: 0xfffffffe, head: 0, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 0x80000000, taken: true },
      { local: 500, head: 0, masks: [0, 0, 0], ranks: [0, 0, 1068, 0], score: 1, taken: false },
      { local: 500, head: 0, masks: [0, 0x60, 0], ranks: [0, 0, 0, 0], score: 1, taken: false },
      { local: 500, head: 24 << 2, masks: [0, 0, 0], ranks: [0, 0, 0, 0], score: 1, taken: false },
      { local: 500, head: (23 << 2) | 3, masks: [0x5f, 0x40, 0x1f], ranks: [0, 0, 0, 0], score: 1, taken: true },
    ];
    const local = emptyTable();
    const server = emptyTable();
    const lv = new DataView(local.buffer);
    const sv = new DataView(server.buffer);
    cases.forEach((c, i) => {
      const t = 8700 - i; // the last records: the table's end is reached
      lv.setUint32(16 * t + 12, c.local, true);
      server[16 * t] = c.head;
      c.masks.forEach((m, k) => { server[16 * t + 1 + k] = m; });
      c.ranks.forEach((r, q) => sv.setUint16(16 * t + 4 + 2 * q, r, true));
      sv.setUint32(16 * t + 12, c.score, true);
    });
    const before = local.slice();
    const replaced = mergeTable(local, server);
    return cases.map((c, i) => {
      const t = 8700 - i;
      const now = Array.from(local.subarray(16 * t, 16 * t + 16));
      const want = Array.from((c.taken ? server : before).subarray(16 * t, 16 * t + 16));
      return { i, ok: JSON.stringify(now) === JSON.stringify(want) && replaced.includes(t) === c.taken };
    });
  });
  assert.deepEqual(rows.filter((r) => !r.ok), []);
});

test('the identity goes out as uuid.txt and comes back in', async () => {
  const downloads = path.join(WORK, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const page = firstPage;
  const uuid = await page.$eval('#uuid', (e) => e.textContent);
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allow', downloadPath: downloads, browserContextId: page.browserContext().id,
  });
  // By keyboard: the menu opens on its first item, "save to a file".
  await page.focus('#identity-button');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'uuid-export');
  await page.keyboard.press('Enter');
  const file = path.join(downloads, 'uuid.txt');
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(file, 'latin1'), uuid); // 35 characters, no line break

  // Another browser takes it from the file; its dataset is not needed.
  const other = await openPage({
    intercept: (r) => (r.url().includes('/dataset/') ? r.respond({ status: 503, body: '' }) : r.continue()),
  });
  const own = await other.$eval('#uuid', (e) => e.textContent);
  assert.notEqual(own, uuid);
  const openImport = async () => {
    await other.focus('#identity-button');
    await other.keyboard.press('Enter');
    await other.keyboard.press('ArrowDown');
    await other.keyboard.press('Enter');
    await other.waitForSelector('#import-dialog[open]');
  };
  await openImport();
  const [input] = await Promise.all([other.$('#import-file')]);
  await input.uploadFile(file);
  await other.click('#import-accept');
  await other.waitForSelector('#import-dialog:not([open])');
  assert.equal(await other.$eval('#uuid', (e) => e.textContent), uuid);
  await other.reload();
  await settled(other);
  assert.equal((await stored(other)).uuid, uuid);

  // Pasted texts, read as the desktop reads uuid.txt; a refused one keeps
  // the identity.
  const cases = [
    ['0123abcd-89abcdef-00000000-ffffffff', '0123ABCD-89ABCDEF-00000000-FFFFFFFF'],
    ['1-2-3-4', '00000001-00000002-00000003-00000004'],
    ['  1-2-3-4 trailing text\n', '00000001-00000002-00000003-00000004'],
    ['1-2-3-123456789', '00000001-00000002-00000003-12345678'],
    ['-1-+2-0x1f-3', 'FFFFFFFF-00000002-0000001F-00000003'],
    ['', null],
    ['123456789-2-3-4', null],
    ['1-2-3', null],
    ['1 -2-3-4', null],
    ['g-2-3-4', null],
  ];
  for (const [text, want] of cases) {
    const kept = await other.$eval('#uuid', (e) => e.textContent);
    await openImport();
    await other.$eval('#import-text', (e, t) => { e.value = t; }, text);
    await other.click('#import-accept');
    if (want) {
      await other.waitForSelector('#import-dialog:not([open])');
      assert.equal(await other.$eval('#uuid', (e) => e.textContent), want, JSON.stringify(text));
    } else {
      await other.waitForFunction(() => document.getElementById('import-error').textContent !== '');
      assert.equal(await other.$eval('#import-error', (e) => e.textContent), 'Некорректный UUID в файле uuid.txt!');
      await other.keyboard.press('Escape');
      await other.waitForSelector('#import-dialog:not([open])');
      assert.equal(await other.$eval('#uuid', (e) => e.textContent), kept, JSON.stringify(text));
      assert.equal((await stored(other)).uuid, kept, JSON.stringify(text));
    }
  }
  await other.browserContext().close();
});

test('a server that goes away mid-save: both failure notices, local records unchanged', async () => {
  const page = firstPage;
  const before = (await stored(page)).records;
  // The connection breaks while the upload is sent, and then no connection
  // is taken at all; a save that reached the server would have merged the
  // other contributor's records.
  const gone = (r) => {
    if (r.isInterceptResolutionHandled()) return;
    if (new URL(r.url()).pathname !== '/') return r.continue();
    return r.abort(r.method() === 'POST' ? 'connectionreset' : 'connectionrefused');
  };
  await page.setRequestInterception(true);
  page.on('request', gone);
  await page.click('#save');
  await page.waitForSelector('body:not([data-saving])', { timeout: 30000 });
  page.off('request', gone);
  await page.setRequestInterception(false);
  assert.deepEqual(await notices(page), [UPLOAD_FAILED, DOWNLOAD_FAILED]);
  assert.deepEqual((await stored(page)).records, before);
  assert.equal(await page.$eval('#save', (b) => b.disabled), false);
  assert.match(await page.$eval('#status', (e) => e.textContent), /обмен с сервером не удался/);
});

test('a save sends what the command line tool sends and merges as it does', async () => {
  // The page's local work, seeded into its storage.
  const mine = table((i) => i % 70 === 3 || i === 8700);
  await firstPage.evaluate(async (bytes) => {
    const s = await import('/app/storage.js');
    await s.saveRecords(new Uint8Array(bytes));
  }, Array.from(mine));
  await firstPage.reload();
  assert.equal(await settled(firstPage), 'ready');
  // What the page holds when it saves: its work, what the start's merge
  // took from the server and the score the view gave the tile it shows.
  await firstPage.waitForSelector('body[data-merged]');
  await firstPage.waitForSelector('#workbench:not([data-busy])');
  await firstPage.waitForSelector('body:not([data-storing])');
  const { uuid, records: held } = await stored(firstPage);
  await firstPage.click('#save');
  await firstPage.waitForSelector('body:not([data-saving])');
  assert.deepEqual(await notices(firstPage), []);
  assert.match(await firstPage.$eval('#status', (e) => e.textContent), /^Сохранено; с сервера взято разборов: \d+$/);

  // The same table and identity through the command line tool.
  const cli = path.join(WORK, 'cli');
  fs.mkdirSync(cli, { recursive: true });
  fs.writeFileSync(path.join(cli, 'uuid.txt'), uuid);
  fs.writeFileSync(path.join(cli, 'breaked.bin'), Buffer.from(held));
  run(['sync', '--dir', cli, '--server', SERVER_B]);

  const tableA = Buffer.from(await (await fetch(`${BASE}/`)).arrayBuffer());
  const tableB = Buffer.from(await (await fetch(`http://${SERVER_B}:5000/`)).arrayBuffer());
  assert.equal(tableA.length, TABLE_BYTES);
  assert.ok(tableA.equals(tableB), 'the two servers hold different tables');
  for (const t of [3, 73, 8700]) assert.ok(tableA.subarray(16 * t, 16 * t + 16).equals(record(t)), `tile ${t}`);
  // The merged local table is the tool's breaked.bin after its sync.
  const local = Buffer.from((await stored(firstPage)).records);
  assert.ok(local.equals(fs.readFileSync(path.join(cli, 'breaked.bin'))), 'the merges differ');
  assert.ok(local.subarray(0, 16).equals(record(0)), 'tile 0 was not taken');

  // Each server recorded one upload of this identity, taken in full. The
  // servers hold their databases locked: they are stopped first.
  for (const pid of PIDS) process.kill(pid, 'SIGTERM');
  const uploads = `SELECT uuid, accepted, rejected FROM uploads WHERE uuid <> '${OTHER_UUID}'`;
  const a = await sql(path.join(WORK, 'server-a'), uploads);
  assert.equal(a, await sql(path.join(WORK, 'server-b'), uploads));
  assert.match(a, new RegExp(`^${uuid}\\|\\d+\\|0$`, 'i'));
});
