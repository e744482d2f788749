// The contest's dataset, fetched from the server and kept in the browser
// (and fetched again when the server's manifest names another): the manifest (/dataset/manifest.json) is read as strictly as the
// desktop reads it, the archive (/dataset/dataset.tar, plain ustar) is
// downloaded with its progress, never beyond the manifest's size, and every
// file's SHA-256 and the whole archive's are checked before anything is
// stored. A damaged archive leaves nothing in storage.

import * as storage from './storage.js';

export const MANIFEST_URL = '/dataset/manifest.json';
export const ARCHIVE_URL = '/dataset/dataset.tar';
const MAX_MANIFEST_BYTES = 8 << 20;
const MAX_FILE_BYTES = 64 << 20;
const MAX_SIDE = 4096;
const BLOCK = 512;

// The dataset's image files, in the server's order.
function datasetPaths() {
  const paths = [];
  for (let s = 0; s < 267; s++) paths.push(`original_tiles/${String(s).padStart(3, '0')}.png`);
  for (const shape of ['corner', 'diagonal', 'half'])
    for (let n = 1; n <= 4; n++) paths.push(`original_masks/${shape}_${n}.png`);
  for (let t = 0; t < 8701; t++) paths.push(`unical/${t}.png`);
  return paths;
}
const KNOWN_PATHS = new Set(datasetPaths());

// A failure the page shows as it is: `message` is Russian.
export class DatasetError extends Error {}

const damaged = (why) =>
  new DatasetError(`Архив данных повреждён: ${why}. Ничего не сохранено; ` +
    'обновите страницу, чтобы загрузить его заново.');
const badManifest = (why) =>
  new DatasetError(`Сервер прислал неверный список данных: ${why}. Ничего не сохранено.`);

// The most bytes an image file of the dataset can take when its picture is
// side x side: the picture uncompressed in PNG's widest pixel format (8
// bytes a pixel and a filter byte a row in each interlacing pass), doubled
// for deflate's and the chunks' framing, plus 64 KiB for the other chunks.
export function fileBytesBound(side) {
  if (side < 1) return 0;
  return Math.min(2 * (8 * side * side + 2 * side + 8) + (64 << 10), MAX_FILE_BYTES);
}

const entryBytes = (size) => BLOCK + Math.ceil(size / BLOCK) * BLOCK;
const isDigest = (v) => typeof v === 'string' && /^[0-9a-fA-F]{64}$/.test(v);
const isCount = (v) => Number.isSafeInteger(v) && v >= 0;

// The manifest's text, checked: version 1, a side of 1..4096, files that
// are dataset image paths, each once, each with a size an image of the side
// can take and a SHA-256, and an archive at ARCHIVE_URL of exactly the size
// its files make. Throws DatasetError.
export function parseManifest(text) {
  if (text.length > MAX_MANIFEST_BYTES) throw badManifest('он слишком длинный');
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    throw badManifest('это не JSON');
  }
  if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) throw badManifest('это не объект');
  if (doc.version !== 1) throw badManifest('не версия 1');
  if (!isCount(doc.side) || doc.side < 1 || doc.side > MAX_SIDE)
    throw badManifest('размер тайла не от 1 до 4096');
  const most = fileBytesBound(doc.side);
  if (!Array.isArray(doc.files) || doc.files.length > KNOWN_PATHS.size)
    throw badManifest('нет списка файлов');
  const seen = new Set();
  const files = [];
  for (const f of doc.files) {
    if (f === null || typeof f !== 'object' || typeof f.path !== 'string')
      throw badManifest('файл без пути');
    if (!KNOWN_PATHS.has(f.path)) throw badManifest(`«${f.path}» — не файл данных`);
    if (seen.has(f.path)) throw badManifest(`«${f.path}» указан дважды`);
    seen.add(f.path);
    if (!isCount(f.size) || !isDigest(f.sha256))
      throw badManifest(`у «${f.path}» нет размера или SHA-256`);
    if (f.size > most) throw badManifest(`«${f.path}» больше, чем может быть изображение`);
    files.push({ path: f.path, size: f.size, sha256: f.sha256.toLowerCase() });
  }
  const a = doc.archive;
  if (a === null || typeof a !== 'object' || a.path !== ARCHIVE_URL)
    throw badManifest('нет архива');
  if (!isCount(a.size) || !isDigest(a.sha256)) throw badManifest('у архива нет размера или SHA-256');
  const total = files.reduce((sum, f) => sum + entryBytes(f.size), 2 * BLOCK);
  if (a.size !== total) throw badManifest('размер архива не сходится с его файлами');
  if (!isDigest(doc.nearestSha256)) throw badManifest('нет nearestSha256');
  return {
    side: doc.side,
    files,
    archive: { size: a.size, sha256: a.sha256.toLowerCase() },
    nearestSha256: doc.nearestSha256.toLowerCase(),
  };
}

const hex = (buffer) =>
  Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
const sha256 = async (bytes) => hex(await crypto.subtle.digest('SHA-256', bytes));

const text = (bytes) => {
  const end = bytes.indexOf(0);
  return String.fromCharCode(...(end < 0 ? bytes : bytes.subarray(0, end)));
};

// An octal field: digits, led by spaces and ended by NULs or spaces.
function octal(bytes) {
  const m = /^ *([0-7]+)[ \0]*$/.exec(String.fromCharCode(...bytes));
  return m ? parseInt(m[1], 8) : null;
}

function headerChecksum(h) {
  let sum = 0;
  for (let i = 0; i < BLOCK; i++) sum += i >= 148 && i < 156 ? 32 : h[i];
  return sum;
}

function safeRelativePath(p) {
  if (p === '' || p.startsWith('/') || /[\\:\x00-\x1f]/.test(p)) return false;
  return p.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

// Checks the whole archive against the manifest: exactly the manifest's
// files, each once, as regular ustar files of the manifest's sizes under
// safe relative paths, headers whose checksums hold, zero padding, the end
// of an archive at exactly the manifest's size, and each file's SHA-256
// and the archive's. Returns path -> the file's bytes (copies).
export async function readArchive(archive, manifest) {
  if (archive.length !== manifest.archive.size)
    throw damaged(`${archive.length} байт вместо ${manifest.archive.size}`);
  const wanted = new Map(manifest.files.map((f) => [f.path, f]));
  const entries = [];
  const found = new Set();
  let at = 0;
  while (entries.length < manifest.files.length) {
    const h = archive.subarray(at, at + BLOCK);
    if (h.length < BLOCK) throw damaged(`архив обрывается на байте ${at}`);
    if (octal(h.subarray(148, 156)) !== headerChecksum(h))
      throw damaged(`заголовок на байте ${at} не сходится с контрольной суммой`);
    if (text(h.subarray(257, 263)) !== 'ustar' || h[263] !== 0x30 || h[264] !== 0x30)
      throw damaged(`заголовок на байте ${at} — не ustar`);
    if (h[156] !== 0x30 && h[156] !== 0) throw damaged(`запись на байте ${at} — не обычный файл`);
    const name = text(h.subarray(0, 100));
    const prefix = text(h.subarray(345, 500));
    const path = prefix ? `${prefix}/${name}` : name;
    if (!safeRelativePath(path)) throw damaged(`недопустимый путь «${path}»`);
    const file = wanted.get(path);
    if (!file) throw damaged(`«${path}» нет в списке данных`);
    if (found.has(path)) throw damaged(`«${path}» встречается дважды`);
    found.add(path);
    if (octal(h.subarray(124, 136)) !== file.size)
      throw damaged(`у «${path}» не тот размер, что в списке`);
    const start = at + BLOCK;
    const padEnd = at + entryBytes(file.size);
    if (archive.subarray(start + file.size, padEnd).some((b) => b !== 0))
      throw damaged(`«${path}» дополнен не нулями`);
    entries.push({ file, bytes: archive.slice(start, start + file.size) });
    at = padEnd;
  }
  if (at + 2 * BLOCK !== archive.length || archive.subarray(at).some((b) => b !== 0))
    throw damaged('архив кончается не так, как кончается архив');
  // The digests are made side by side, a batch at a time; the first file
  // in the archive's order that fails is named.
  const BATCH = 512;
  for (let i = 0; i < entries.length; i += BATCH) {
    const batch = entries.slice(i, i + BATCH);
    const digests = await Promise.all(batch.map((e) => sha256(e.bytes)));
    const bad = batch.find((e, k) => digests[k] !== e.file.sha256);
    if (bad) throw damaged(`SHA-256 файла «${bad.file.path}» не сходится`);
  }
  if ((await sha256(archive)) !== manifest.archive.sha256) throw damaged('SHA-256 архива не сходится');
  return new Map(entries.map((e) => [e.file.path, e.bytes]));
}

// Downloads the archive, reporting (bytesReceived, bytesTotal) as it comes;
// refuses an answer longer or shorter than the manifest says.
async function downloadArchive(manifest, onProgress) {
  const answer = await fetch(ARCHIVE_URL, { cache: 'no-store' });
  if (answer.status !== 200) throw new DatasetError(`Сервер не отдал архив данных (статус ${answer.status}).`);
  const total = manifest.archive.size;
  const archive = new Uint8Array(total);
  const reader = answer.body.getReader();
  let received = 0;
  onProgress(0, total);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (value.length > total - received) {
      await reader.cancel();
      throw damaged(`сервер прислал больше ${total} байт`);
    }
    archive.set(value, received);
    received += value.length;
    onProgress(received, total);
  }
  if (received !== total) throw damaged(`получено ${received} байт из ${total}`);
  return archive;
}

// The manifest's text, read no further than MAX_MANIFEST_BYTES: a server
// that sends more is refused before the page holds it all.
async function manifestText(answer) {
  const reader = answer.body.getReader();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    received += value.length;
    if (received > MAX_MANIFEST_BYTES) {
      await reader.cancel();
      throw badManifest('он слишком длинный');
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.length;
  }
  return new TextDecoder().decode(bytes);
}

// How long a visit with a stored dataset waits for the server's manifest
// before it starts on what it has: the second visit starts at once, and
// offline too.
export const CHECK_MS = 2000;

// The server's manifest, or undefined when it cannot be had within
// `timeoutMs` (no network, a server away or slow, a bad answer).
async function currentManifest(timeoutMs) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const answer = await fetch(MANIFEST_URL, { cache: 'no-store', signal: abort.signal });
    if (answer.status !== 200) return undefined;
    return parseManifest(await manifestText(answer));
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

const sameDataset = (a, b) =>
  a.side === b.side && a.archive.sha256 === b.archive.sha256 && a.archive.size === b.archive.size &&
  a.nearestSha256 === b.nearestSha256;

// The dataset: from storage when a complete one is there and the server
// does not name another (it is asked for its manifest first, and when it
// cannot answer the stored one is used), else fetched, checked and stored
// in place of the old one, which stays until the new one is whole.
// `onProgress(phase, done, total)` reports the steps ('manifest',
// 'archive', 'check', 'store'). Resolves to the manifest, whether it was
// fetched now and whether it replaced a stored one; throws DatasetError
// (or a network error).
export async function ensureDataset(onProgress = () => {}, { checkMs = CHECK_MS } = {}) {
  const kept = await storage.loadDatasetManifest();
  let manifest;
  if (kept) {
    manifest = await currentManifest(checkMs);
    if (!manifest || sameDataset(manifest, kept)) return { manifest: kept, fetched: false, replaced: false };
  } else {
    onProgress('manifest', 0, 1);
    const answer = await fetch(MANIFEST_URL, { cache: 'no-store' });
    if (answer.status !== 200)
      throw new DatasetError(`Сервер не отдал список данных (статус ${answer.status}).`);
    manifest = parseManifest(await manifestText(answer));
  }
  const archive = await downloadArchive(manifest, (n, total) => onProgress('archive', n, total));
  onProgress('check', 0, 1);
  const files = await readArchive(archive, manifest);
  onProgress('store', 0, 1);
  await storage.storeDataset(manifest, files, { keepNearest: kept?.nearestSha256 === manifest.nearestSha256 });
  return { manifest, fetched: true, replaced: Boolean(kept) };
}
