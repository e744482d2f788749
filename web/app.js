// The page's shell: the start (the dataset, the ranking, the download and
// merge, the workbench on the stored current tile), the identity menu, the
// status line, the save and its notices, the keys and the searches. Local
// work is written to storage whenever it changes, so a closed tab loses
// nothing.

import * as storage from './storage.js';
import * as T from './texts.js';
import { ensureDataset, DatasetError } from './dataset.js';
import { ensureRanking, RankingError, tileRows } from './ranking.js';
import { loadOrCreateIdentity, exportIdentity, importIdentity } from './identity.js';
import { emptyTable, TABLE_BYTES, mergeTable, recordOf, putRecord, recordScore } from './records.js';
import { exchange, download, DOWNLOAD_FAILED } from './exchange.js';
import { loadInitArgs, startCompute, loadTarget } from './assets.js';
import { defaultWorkerCount } from './compute.js';
import { EditHistory } from './history.js';
import { Workbench } from './workbench.js';
import { TileSearch } from './search.js';
import { runBatch } from './batch.js';
import { Overview } from './overview.js';
import { commandFor } from './keys.js';
import { askTile, askBatch, showKeys } from './dialogs.js';
import { countProgress, usableTile } from './table-scan.js';
import { batchProgressText, batchEndText } from './batch-choice.js';

const $ = (id) => document.getElementById(id);

const UUID_CREATED = 'Ваш UUID сгенерирован и сохранён в хранилище браузера';
const UUID_MALFORMED = 'Некорректный UUID в файле uuid.txt!';
const UUID_IMPORTED = 'UUID заменён';
const DATASET_REPLACED = 'На сервере новые данные конкурса: они загружены вместо прежних';
const STEPS = {
  manifest: 'Список данных…',
  archive: 'Архив данных',
  check: 'Проверка архива…',
  store: 'Сохранение в браузере…',
};
// The one-tile search's effort and seed: the desktop window's.
const SEARCH_EFFORT = 200;
const SEARCH_SEED = 0;
const BATCH_SEED = 0;
const MAX_LISTED_PROBLEMS = 12;

// What the page works on: the record table, the ranking (nearest.bin's
// bytes, an ArrayBuffer), the current tile and the edit history.
const session = { table: null, nearest: null, tile: 0, history: new EditHistory(), side: 0 };
const state = { uuid: null, saving: false, inputs: null, workbench: null, search: null,
  batch: null, batchRequest: undefined, overview: null, startMerge: Promise.resolve() };

function setStatus(text) {
  $('status').textContent = text;
}

// A notice that does not stop the page: it stays until closed (its button,
// or Escape while it has the focus).
function notify(text) {
  const box = document.createElement('div');
  box.className = 'notice';
  box.setAttribute('role', 'alert');
  const p = document.createElement('p');
  p.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = '×';
  close.title = 'Закрыть';
  close.setAttribute('aria-label', 'Закрыть');
  close.addEventListener('click', () => box.remove());
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      box.remove();
    }
  });
  box.append(p, close);
  $('notices').append(box);
}

const megabytes = (n) => (n / 1048576).toFixed(1).replace('.', ',');

function showProgress(phase, done, total) {
  const bar = $('dataset-progress');
  if (phase === 'archive' || phase === 'ranking') {
    bar.max = total;
    bar.value = done;
    $('dataset-step').textContent = phase === 'archive'
      ? `${STEPS.archive}: ${megabytes(done)} из ${megabytes(total)} МБ`
      : `${T.RANKING}: ${done} из ${total} тайлов`;
  } else {
    bar.removeAttribute('value'); // a step without a measure
    $('dataset-step').textContent = STEPS[phase];
  }
}

// A write to storage that runs again when asked while it runs, so that the
// last state is always written and writes never pile up. The body's
// data-storing is there while any write is under way.
let writing = 0;
function coalesced(write) {
  let running = null;
  let again = false;
  return () => {
    if (running) {
      again = true;
      return running;
    }
    writing++;
    document.body.dataset.storing = 'true';
    running = (async () => {
      do {
        again = false;
        await write();
      } while (again);
    })().finally(() => {
      running = null;
      if (--writing === 0) delete document.body.dataset.storing;
    });
    return running;
  };
}
const storeRecords = coalesced(() => storage.saveRecords(session.table));
const storeTile = coalesced(() => storage.saveLastTile(session.tile));

// The records or the current tile changed: storage, the status line and
// the overview follow.
let shownTile = null;
function recordsChanged() {
  storeRecords();
  if (session.tile !== shownTile) {
    shownTile = session.tile;
    storeTile();
  }
  $('score-status').textContent = T.scoreText(recordScore(recordOf(session.table, session.tile)));
  $('progress-status').textContent = T.progressText(countProgress(session.table));
  $('cmd-undo').disabled = !session.history.canUndo;
  $('cmd-redo').disabled = !session.history.canRedo;
  state.overview?.recordsChanged();
}

function showUuid() {
  $('uuid').textContent = state.uuid;
}

// Merges a downloaded table into the records (the better record of each
// tile) between two commands of the view, so that no edit sees its record
// change under it; the steps of a replaced record describe a record that
// is gone, and the view follows the current tile. Resolves to the tiles
// replaced.
function mergeDownloaded(downloaded) {
  const apply = async () => {
    const replaced = mergeTable(session.table, downloaded);
    if (replaced.length) {
      session.history.dropTiles(replaced);
      await state.workbench?.replaced(replaced);
      recordsChanged();
    }
    return replaced;
  };
  return state.workbench ? state.workbench.enqueue(apply).then((r) => r ?? []) : apply();
}

async function save() {
  if (state.saving) return;
  state.saving = true;
  $('save').disabled = true;
  document.body.dataset.saving = 'true';
  setStatus('Сохранение…');
  try {
    await state.startMerge; // the merges in the order of their downloads
    await storeRecords();
    const { failures, replaced } = await exchange(state.uuid, session.table, mergeDownloaded);
    await storeRecords();
    for (const text of failures) notify(text);
    setStatus(failures.length ? T.SAVED_LOCALLY_ONLY : T.savedText(replaced.length));
  } finally {
    state.saving = false;
    $('save').disabled = false;
    delete document.body.dataset.saving;
  }
}

// The desktop's download and merge at start; its failure is a notice.
// The body's data-merged says it is over.
async function mergeAtStart() {
  try {
    const downloaded = await download();
    if (!downloaded) {
      notify(DOWNLOAD_FAILED);
      return;
    }
    const replaced = await mergeDownloaded(downloaded);
    if (replaced.length) setStatus(T.mergedAtStart(replaced.length));
  } finally {
    document.body.dataset.merged = 'true';
  }
}

// "Подобрать разбор" and its guided forms; again (or Esc), a stop. A
// result strictly better than the tile's record when it arrives replaces
// it, as one step of the history.
async function startOrStopSearch(keep) {
  const search = state.search;
  if (search.busy) {
    search.stop();
    setStatus(T.SEARCH_CANCELLED);
    return;
  }
  const tile = session.tile;
  setStatus(T.SEARCH_RUNNING);
  document.body.dataset.searching = 'true';
  try {
    const result = await search.run(async () => ({
      tile,
      rows: tileRows(session.nearest, tile),
      // The record as the commands before the search leave it.
      record: await state.workbench.enqueue(() => recordOf(session.table, tile)),
      target: await loadTarget(tile),
      effort: SEARCH_EFFORT,
      seed: SEARCH_SEED,
      keep,
    }));
    if (!result) return;
    await state.workbench.enqueue(async () => {
      const now = recordOf(session.table, tile);
      const better = recordScore(result.record) < recordScore(now);
      if (better) {
        session.history.record(tile, now, result.record);
        putRecord(session.table, tile, result.record);
        await state.workbench.replaced([tile]);
      }
      setStatus(better ? T.SEARCH_IMPROVED : T.SEARCH_NO_BETTER);
      recordsChanged();
    });
  } catch (e) {
    console.error(e);
    setStatus(T.CORE_FAILED);
  } finally {
    if (!search.busy) delete document.body.dataset.searching;
  }
}

// "Подобрать для всех…": the dialog, then the run; again, a stop (the
// tiles in hand finish).
async function batchCommand() {
  if (state.batch) {
    if (!state.batch.run.stopping) {
      state.batch.run.stop();
      $('batch-status').textContent = T.BATCH_STOPPING;
    }
    return;
  }
  const asked = await askBatch(session.table, state.batchRequest);
  if (!asked) return;
  state.batchRequest = asked.request;
  if (!asked.tiles.length) {
    $('batch-status').textContent = T.BATCH_NOTHING_CHOSEN;
    return;
  }
  // The run starts from the records as the commands before it leave them.
  state.workbench.enqueue(() => startBatch(asked.tiles, asked.request.effort));
}

function startBatch(tiles, effort) {
  const progress = { total: tiles.length, done: 0, improved: 0, exact: 0, seconds: 0 };
  const began = performance.now();
  const show = () => {
    progress.seconds = (performance.now() - began) / 1000;
    $('batch-status').textContent = state.batch?.run.stopping ? T.BATCH_STOPPING : batchProgressText(progress);
  };
  const run = runBatch({
    tiles,
    starts: session.table.slice(),
    effort,
    seed: BATCH_SEED,
    workers: defaultWorkerCount(),
    inputs: state.inputs,
    loadTile: async (t) => ({ rows: tileRows(session.nearest, t), target: await loadTarget(t) }),
    // A result replaces a record only when it is strictly better than the
    // record when it is applied (the user may have edited the tile).
    onTile: (out) => state.workbench.enqueue(async () => {
      progress.done++;
      if (!out.unreadable) {
        if (recordScore(out.record) < recordScore(recordOf(session.table, out.tile))) {
          putRecord(session.table, out.tile, out.record);
          progress.improved++;
          session.history.dropTiles([out.tile]);
          await state.workbench.replaced([out.tile]);
        }
        if (recordScore(recordOf(session.table, out.tile)) === 0) progress.exact++;
      }
      recordsChanged();
    }),
  });
  const timer = setInterval(show, 250);
  state.batch = { run };
  document.body.dataset.batch = 'running';
  $('cmd-batch').textContent = T.BATCH_STOP;
  show();
  run.finished.then(async ({ stopped, failed }) => {
    await state.workbench.tail;
    clearInterval(timer);
    state.batch = null;
    progress.seconds = (performance.now() - began) / 1000;
    $('batch-status').textContent = failed ? T.CORE_FAILED : batchEndText(progress, stopped);
    $('cmd-batch').textContent = T.BATCH_START;
    await storeRecords();
    delete document.body.dataset.batch;
  });
}

function openOverview() {
  if (!state.overview) {
    state.overview = new Overview({
      table: () => session.table,
      side: session.side,
      onOpen: (tile) => state.workbench.open(tile),
    });
  }
  state.overview.show();
}

async function goTo() {
  const tile = await askTile(session.tile);
  if (tile !== null) state.workbench.open(tile);
}

// The workbench's keys (keys.js), while no dialog is open (the overview's
// own key is kept from the browser there too).
function onKey(e) {
  if (!state.workbench) return;
  if (document.querySelector('dialog[open]')) {
    if (state.overview?.open && commandFor(e)?.name === 'overview') e.preventDefault();
    return;
  }
  if (e.target.closest?.('#identity-menu, .notice')) return;
  const c = commandFor(e);
  if (!c) return;
  e.preventDefault();
  const w = state.workbench;
  // A held key does not pile up commands behind a slow refresh.
  if (e.repeat && w.busy) return;
  switch (c.name) {
    case 'layerCount': return w.setLayerCount(c.value);
    case 'stepLayer': return w.stepLayer(c.layer, c.up);
    case 'nextTile': return w.nextTile();
    case 'prevTile': return w.prevTile();
    case 'nextUnexplained': return w.unexplained(true);
    case 'prevUnexplained': return w.unexplained(false);
    case 'goTo': return goTo();
    case 'overview': return openOverview();
    case 'undo': return w.undo();
    case 'redo': return w.redo();
    case 'search': return startOrStopSearch(c.keep);
    case 'batch': return batchCommand();
    case 'escape': return state.search.busy ? startOrStopSearch('nothing') : undefined;
    case 'keys': return showKeys();
    default: return undefined;
  }
}

function setUpIdentityMenu() {
  const button = $('identity-button');
  const menu = $('identity-menu');
  const items = () => [...menu.querySelectorAll('button')];
  const open = (show) => {
    menu.hidden = !show;
    button.setAttribute('aria-expanded', String(show));
    if (show) items()[0].focus();
  };
  button.addEventListener('click', () => open(menu.hidden));
  menu.addEventListener('keydown', (e) => {
    const list = items();
    const at = list.indexOf(document.activeElement);
    if (e.key === 'Escape') {
      open(false);
      button.focus();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      list[(at + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length].focus();
    }
  });
  menu.addEventListener('focusout', (e) => {
    if (!menu.contains(e.relatedTarget) && e.relatedTarget !== button) open(false);
  });
  $('uuid-export').addEventListener('click', () => {
    open(false);
    exportIdentity(state.uuid);
    button.focus();
  });
  $('uuid-import').addEventListener('click', () => {
    open(false);
    $('import-text').value = '';
    $('import-file').value = '';
    $('import-error').textContent = '';
    $('import-dialog').showModal();
  });

  $('import-dialog').addEventListener('submit', async (e) => {
    if (e.submitter?.value !== 'accept') return;
    e.preventDefault();
    const file = $('import-file').files[0];
    const text = file ? await file.text() : $('import-text').value;
    const uuid = await importIdentity(text);
    if (uuid === null) {
      $('import-error').textContent = UUID_MALFORMED;
      return;
    }
    state.uuid = uuid;
    showUuid();
    $('import-dialog').close();
    setStatus(`${UUID_IMPORTED}: ${uuid}`);
    button.focus();
  });
}

function setUpCommands() {
  $('save').addEventListener('click', save);
  $('cmd-goto').addEventListener('click', goTo);
  $('cmd-undo').addEventListener('click', () => state.workbench.undo());
  $('cmd-redo').addEventListener('click', () => state.workbench.redo());
  $('cmd-search').addEventListener('click', () => startOrStopSearch('nothing'));
  $('cmd-batch').addEventListener('click', batchCommand);
  $('cmd-overview').addEventListener('click', openOverview);
  $('cmd-keys').addEventListener('click', showKeys);
  document.addEventListener('keydown', onKey);
}

// The view's worker, and the incomplete images listed once.
async function startCore(manifest) {
  state.inputs = await loadInitArgs(manifest);
  const { compute, problems } = await startCompute(state.inputs);
  if (problems.length) {
    const listed = problems.slice(0, MAX_LISTED_PROBLEMS);
    if (problems.length > MAX_LISTED_PROBLEMS) listed.push(`... (${problems.length})`);
    notify([T.ASSETS_INCOMPLETE, ...listed].join('\n'));
  }
  return compute;
}

async function start() {
  setUpIdentityMenu();
  setUpCommands();

  const identity = await loadOrCreateIdentity();
  state.uuid = identity.uuid;
  showUuid();
  if (identity.created) notify(UUID_CREATED);

  const kept = await storage.loadRecords();
  session.table = kept && kept.length === TABLE_BYTES ? kept : emptyTable();
  if (!kept) await storeRecords();
  session.tile = usableTile(await storage.loadLastTile());
  $('save').disabled = false;

  let manifest;
  try {
    let replaced;
    ({ manifest, replaced } = await ensureDataset(showProgress));
    if (replaced) notify(DATASET_REPLACED);
    ({ nearest: session.nearest } = await ensureRanking(manifest,
      { onProgress: (done, total) => showProgress('ranking', done, total) }));
  } catch (e) {
    document.body.dataset.state = 'failed';
    const text = e instanceof DatasetError || e instanceof RankingError ? e.message
      : 'Не могу загрузить данные конкурса с сервера!\nВы сейчас подключены к Интернету?';
    $('dataset-step').textContent = text;
    setStatus(text);
    return;
  }
  session.side = manifest.side;
  // The exchange's download runs beside the start and never holds it up.
  state.startMerge = mergeAtStart();

  const compute = await startCore(manifest);
  state.workbench = new Workbench({ session, compute, onChange: recordsChanged, setStatus });
  state.search = new TileSearch(state.inputs);
  $('workbench').hidden = false;
  await state.workbench.open(session.tile);
  for (const id of ['cmd-goto', 'cmd-search', 'cmd-batch', 'cmd-overview']) $(id).disabled = false;
  document.body.dataset.state = 'ready';
  setStatus(`Данные готовы: ${manifest.files.length} файлов, тайлы ${manifest.side}×${manifest.side}`);
  $('save').focus();
  state.search.warm();
}

start();
