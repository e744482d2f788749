// The page's storage in the browser (IndexedDB, database "tilebreaker"):
// the dataset's files by their dataset path in "files", and in "state" the
// dataset's manifest ("dataset", written in the same transaction as its
// files, so that it is there only when all of them are), the record table
// ("records", 139,216 bytes), the current tile ("last", as the desktop's
// file of that name), the contributor's identity ("uuid", the text form of
// uuid.txt), the settings ("settings") and the candidate ranking
// computed here ("nearest", nearest.bin's 74,341,344 bytes, kept only once
// its SHA-256 matched the manifest's, with that SHA-256 in "nearestSha256",
// and dropped with the dataset it was made from).

const DB_NAME = 'tilebreaker';
const DB_VERSION = 1;
const FILES = 'files';
const STATE = 'state';

let opened = null;

function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function done(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('transaction aborted'));
  });
}

function db() {
  if (!opened) {
    const req = indexedDB.open(DB_NAME, DB_VERSION);
    req.onupgradeneeded = () => {
      const d = req.result;
      if (!d.objectStoreNames.contains(FILES)) d.createObjectStore(FILES);
      if (!d.objectStoreNames.contains(STATE)) d.createObjectStore(STATE);
    };
    opened = request(req);
    opened.catch(() => {
      opened = null;
    });
  }
  return opened;
}

async function getState(key) {
  const d = await db();
  return request(d.transaction(STATE).objectStore(STATE).get(key));
}

async function putState(key, value) {
  const d = await db();
  const tx = d.transaction(STATE, 'readwrite');
  tx.objectStore(STATE).put(value, key);
  await done(tx);
}

// The stored dataset's manifest, or undefined before a complete dataset
// was stored.
export function loadDatasetManifest() {
  return getState('dataset');
}

// Replaces the stored dataset by these files (path -> Uint8Array) and its
// manifest, all or nothing. The stored ranking goes with the old dataset
// unless `keepNearest` says the new one names the same ranking.
export async function storeDataset(manifest, files, { keepNearest = false } = {}) {
  const d = await db();
  const tx = d.transaction([FILES, STATE], 'readwrite');
  const store = tx.objectStore(FILES);
  store.clear();
  for (const [path, bytes] of files) store.put(bytes, path);
  tx.objectStore(STATE).put(manifest, 'dataset');
  if (!keepNearest) deleteNearest(tx.objectStore(STATE));
  await done(tx);
}

export async function loadFile(path) {
  const d = await db();
  return request(d.transaction(FILES).objectStore(FILES).get(path));
}

// The stored bytes of these files, in their order (undefined for a file
// not stored), read in one transaction.
export async function loadFiles(paths) {
  const d = await db();
  const store = d.transaction(FILES).objectStore(FILES);
  return Promise.all(paths.map((path) => request(store.get(path))));
}

export const NEAREST_BYTES = 74341344;

// The stored ranking (an ArrayBuffer of NEAREST_BYTES) or undefined.
export async function loadNearest() {
  const buffer = await getState('nearest');
  return buffer instanceof ArrayBuffer && buffer.byteLength === NEAREST_BYTES ? buffer : undefined;
}

// The SHA-256 the stored ranking was checked against when it was kept
// (stored with it), or undefined.
export function loadNearestSha256() {
  return getState('nearestSha256');
}

// Keeps the ranking and the SHA-256 the caller has checked it against, in
// one transaction, so that a later visit need not hash 74 MB again.
export async function saveNearest(buffer, sha256) {
  const d = await db();
  const tx = d.transaction(STATE, 'readwrite');
  tx.objectStore(STATE).put(buffer, 'nearest');
  tx.objectStore(STATE).put(sha256, 'nearestSha256');
  await done(tx);
}

function deleteNearest(store) {
  store.delete('nearest');
  store.delete('nearestSha256');
}

export async function dropNearest() {
  const d = await db();
  const tx = d.transaction(STATE, 'readwrite');
  deleteNearest(tx.objectStore(STATE));
  await done(tx);
}

// The stored record table (a Uint8Array of 139,216 bytes) or undefined.
export async function loadRecords() {
  const bytes = await getState('records');
  return bytes instanceof Uint8Array ? bytes : undefined;
}

export function saveRecords(table) {
  return putState('records', table.slice());
}

export function loadUuid() {
  return getState('uuid');
}

export function saveUuid(text) {
  return putState('uuid', text);
}

export async function loadSettings() {
  return (await getState('settings')) || {};
}

export function saveSettings(settings) {
  return putState('settings', settings);
}

// The current tile as stored (any value; the caller checks it), or
// undefined.
export function loadLastTile() {
  return getState('last');
}

export function saveLastTile(tile) {
  return putState('last', tile);
}
