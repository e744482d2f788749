// The workbench's dialogs: go to a tile, the choice of a run of many tiles
// and the keys' help. Each resolves when it closes; Esc cancels.

import { parseTileNumber } from './table-scan.js';
import { chosenTiles, countChoice, DEFAULT_EFFORT, MAX_EFFORT } from './batch-choice.js';
import { GO_TO_REFUSED, BATCH_LIST_REFUSED } from './texts.js';
import { KEYS_HELP } from './keys.js';

const $ = (id) => document.getElementById(id);

// Shows `dialog` and resolves with what `accept()` gives for its accept
// button (a falsy value keeps it open), or null when it is cancelled.
function modal(dialog, accept) {
  return new Promise((resolve) => {
    const form = dialog.querySelector('form');
    const onSubmit = (e) => {
      if (e.submitter?.value === 'cancel') return;
      e.preventDefault();
      const value = accept();
      if (value) finish(value);
    };
    const onClose = () => finish(null);
    const finish = (value) => {
      form.removeEventListener('submit', onSubmit);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      resolve(value);
    };
    form.addEventListener('submit', onSubmit);
    dialog.addEventListener('close', onClose);
    dialog.showModal();
  });
}

// "Перейти к тайлу": the tile typed (0..8700), or null. A number out of
// range is refused in the dialog, which stays open.
export function askTile(current) {
  const input = $('goto-number');
  input.value = String(current);
  $('goto-error').textContent = '';
  const asked = modal($('goto-dialog'), () => {
    const t = parseTileNumber(input.value);
    if (t === null) {
      $('goto-error').textContent = GO_TO_REFUSED;
      input.focus();
      return null;
    }
    return { tile: t };
  });
  input.select();
  return asked.then((v) => (v ? v.tile : null));
}

// "Подобрать для всех": all tiles, those without a breakdown, those not
// exact, or a typed list (typing one chooses it), and the effort. Resolves
// with { tiles, request } or null; `last` is the previous request, shown
// again.
export function askBatch(table, last = { choice: 'notExact', list: '', effort: DEFAULT_EFFORT }) {
  $('batch-all').textContent = `Все (${countChoice('all', table)})`;
  $('batch-unexplained').textContent = `Без разбора (${countChoice('unexplained', table)})`;
  $('batch-not-exact').textContent = `Неточные (${countChoice('notExact', table)})`;
  const radios = [...document.querySelectorAll('input[name="batch-choice"]')];
  const list = $('batch-list');
  const effort = $('batch-effort');
  for (const r of radios) r.checked = r.value === last.choice;
  list.value = last.list;
  list.oninput = () => {
    radios.find((r) => r.value === 'list').checked = true;
  };
  effort.value = String(last.effort);
  $('batch-error').textContent = '';
  const asked = modal($('batch-dialog'), () => {
    const choice = radios.find((r) => r.checked)?.value ?? 'notExact';
    const n = Number(effort.value);
    const request = {
      choice,
      list: list.value,
      effort: Number.isInteger(n) && n >= 1 && n <= MAX_EFFORT ? n : last.effort,
    };
    const tiles = chosenTiles(choice, list.value, table);
    if (!tiles) {
      $('batch-error').textContent = BATCH_LIST_REFUSED;
      list.focus();
      return null;
    }
    return { tiles, request };
  });
  // Typing goes straight into the list; Return alone takes what is shown.
  list.focus();
  list.select();
  return asked;
}

export function showKeys() {
  const dl = $('keys-list');
  if (!dl.childElementCount) {
    for (const [keys, what] of KEYS_HELP) {
      const dt = document.createElement('dt');
      dt.textContent = keys;
      const dd = document.createElement('dd');
      dd.textContent = what;
      dl.append(dt, dd);
    }
  }
  return modal($('keys-dialog'), () => null);
}
