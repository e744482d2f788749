// The page's storage in the browser (IndexedDB, database "tilebreaker"):
// the dataset's files by their dataset path in "files", and in "state" the
// dataset's manifest ("dataset", written in the same transaction as its
// files, so that it is there only when all of them are), the record table
// ("records", 139,216 bytes), the current tile ("last", as the desktop's
// file of that name), the contributor's identity ("uuid", the text form of
// uuid.txt) and the settings ("settings").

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
// manifest, all or nothing.
export async function storeDataset(manifest, files) {
  const d = await db();
  const tx = d.transaction([FILES, STATE], 'readwrite');
  const store = tx.objectStore(FILES);
  store.clear();
  for (const [path, bytes] of files) store.put(bytes, path);
  tx.objectStore(STATE).put(manifest, 'dataset');
  await done(tx);
}

export async function loadFile(path) {
  const d = await db();
  return request(d.transaction(FILES).objectStore(FILES).get(path));
}

// Several files at once, in one transaction: an array of Uint8Array (or
// undefined for a file not stored), in the order of `paths`.
export async function loadFiles(paths) {
  const d = await db();
  const store = d.transaction(FILES).objectStore(FILES);
  return Promise.all(paths.map((p) => request(store.get(p))));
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

// The ranking (nearest.bin's bytes, an ArrayBuffer) computed on this
// browser and checked against the manifest's digest, or undefined.
export function loadNearest() {
  return getState('nearest');
}

export function saveNearest(buffer) {
  return putState('nearest', buffer);
}
