// The page's shell: the first visit's progress, the identity menu, the
// status line, the save button and its notices. Local work is written to
// storage whenever it changes, so a closed tab loses nothing.

import * as storage from './storage.js';
import { ensureDataset, DatasetError } from './dataset.js';
import { loadOrCreateIdentity, exportIdentity, importIdentity } from './identity.js';
import { emptyTable, TABLE_BYTES } from './records.js';
import { exchange } from './exchange.js';

const $ = (id) => document.getElementById(id);

const UUID_CREATED = 'Ваш UUID сгенерирован и сохранён в хранилище браузера';
const UUID_MALFORMED = 'Некорректный UUID в файле uuid.txt!';
const UUID_IMPORTED = 'UUID заменён';
const STEPS = {
  manifest: 'Список данных…',
  archive: 'Архив данных',
  check: 'Проверка архива…',
  store: 'Сохранение в браузере…',
};

const state = { uuid: null, records: null, saving: false };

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
    if (e.key === 'Escape') box.remove();
  });
  box.append(p, close);
  $('notices').append(box);
}

const megabytes = (n) => (n / 1048576).toFixed(1).replace('.', ',');

function showProgress(phase, done, total) {
  const bar = $('dataset-progress');
  if (phase === 'archive') {
    bar.max = total;
    bar.value = done;
    $('dataset-step').textContent =
      `${STEPS.archive}: ${megabytes(done)} из ${megabytes(total)} МБ`;
  } else {
    bar.removeAttribute('value'); // a step without a measure
    $('dataset-step').textContent = STEPS[phase];
  }
}

// Writes the local table to storage; called after every change of it.
async function recordsChanged() {
  await storage.saveRecords(state.records);
}

function showUuid() {
  $('uuid').textContent = state.uuid;
}

async function save() {
  if (state.saving) return;
  state.saving = true;
  $('save').disabled = true;
  document.body.dataset.saving = 'true';
  setStatus('Сохранение…');
  try {
    await recordsChanged();
    const { failures, replaced } = await exchange(state.uuid, state.records);
    if (replaced.length) await recordsChanged();
    for (const text of failures) notify(text);
    setStatus(failures.length ? 'Сохранено в браузере; обмен с сервером не удался'
      : `Сохранено; с сервера взято разборов: ${replaced.length}`);
  } finally {
    state.saving = false;
    $('save').disabled = false;
    delete document.body.dataset.saving;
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

async function start() {
  setUpIdentityMenu();
  $('save').addEventListener('click', save);

  const identity = await loadOrCreateIdentity();
  state.uuid = identity.uuid;
  showUuid();
  if (identity.created) notify(UUID_CREATED);

  const kept = await storage.loadRecords();
  state.records = kept && kept.length === TABLE_BYTES ? kept : emptyTable();
  if (!kept) await recordsChanged();
  $('save').disabled = false;

  try {
    const { manifest } = await ensureDataset(showProgress);
    document.body.dataset.state = 'ready';
    setStatus(`Данные готовы: ${manifest.files.length} файлов, тайлы ${manifest.side}×${manifest.side}`);
    $('save').focus();
  } catch (e) {
    document.body.dataset.state = 'failed';
    const text = e instanceof DatasetError ? e.message
      : 'Не могу загрузить данные конкурса с сервера!\nВы сейчас подключены к Интернету?';
    $('dataset-step').textContent = text;
    setStatus(text);
  }
}

start();
