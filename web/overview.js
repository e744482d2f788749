// "Обзор тайлов": every tile as a cell of a grid (its stored picture, its
// number and error per pixel over a colour band), worst first or by
// number, filtered as the window's overview. Only the rows on screen
// exist in the page, and the last 1024 or so pictures are kept, so that
// 8701 tiles scroll as fast as a few. Arrows, Page Up/Down, Home/End move
// the selection; Enter or a double click opens the tile in the workbench
// (the overview keeps its selection for the next Ctrl+O); Esc closes it.

import { OverviewModel, bandOf, cellCaption } from './overview-model.js';
import { overviewCount } from './texts.js';
import { scoresOf } from './records.js';
import * as storage from './storage.js';
import { targetPath } from './assets.js';

const CELL_WIDTH = 144;
const CELL_HEIGHT = 110;
const KEPT_PICTURES = 1024;
const $ = (id) => document.getElementById(id);

export class Overview {
  #model = null;
  #pictures = new Map(); // tile -> object URL, least recently used first
  #loading = new Set();
  #drawPending = false;

  // `table()`: the live record table; `side`: the tiles' side;
  // `onOpen(tile)`: Enter on a cell.
  constructor({ table, side, onOpen }) {
    this.table = table;
    this.side = side;
    this.onOpen = onOpen;
    this.dialog = $('overview-dialog');
    this.grid = $('overview-grid');
    this.space = $('overview-space');
    this.order = $('overview-order');
    this.filter = $('overview-filter');
    this.count = $('overview-count');

    this.order.addEventListener('change', () => this.#rebuild(true));
    this.filter.addEventListener('change', () => this.#rebuild(true));
    this.grid.addEventListener('scroll', () => {
      this.#model?.scrollTo(Math.round(this.grid.scrollTop / CELL_HEIGHT));
      this.#draw();
    });
    this.grid.addEventListener('keydown', (e) => this.#key(e));
    this.grid.addEventListener('click', (e) => this.#pointer(e, false));
    this.grid.addEventListener('dblclick', (e) => this.#pointer(e, true));
    // Esc (the dialog's cancel) and the close button close it for good:
    // the next one starts afresh, as a new window would.
    this.dialog.addEventListener('cancel', () => {
      this.#model = null;
    });
    $('overview-close').addEventListener('click', () => {
      this.#model = null;
      this.dialog.close();
    });
    new ResizeObserver(() => this.#layout()).observe(this.grid);
  }

  get open() {
    return this.dialog.open;
  }

  // Opens the overview, or brings back the one left for a tile with its
  // selection.
  show() {
    if (!this.#model) {
      this.#model = new OverviewModel(this.table());
      this.order.value = 'worst';
      this.filter.value = 'all';
      this.#model.update(this.table());
    }
    if (!this.dialog.open) this.dialog.showModal();
    this.#layout();
    this.grid.focus();
  }

  // The records changed: the list follows, once a frame at most.
  recordsChanged() {
    if (!this.#model || this.#drawPending) return;
    this.#drawPending = true;
    requestAnimationFrame(() => {
      this.#drawPending = false;
      if (this.#model) this.#rebuild(false);
    });
  }

  #rebuild(keepFocus) {
    const m = this.#model;
    if (!m) return;
    m.order = this.order.value;
    m.filter = this.filter.value;
    m.update(this.table());
    this.#layout();
    if (keepFocus) this.grid.focus();
  }

  #layout() {
    const m = this.#model;
    if (!m || !this.dialog.open) return;
    const columns = Math.max(1, Math.floor(this.grid.clientWidth / CELL_WIDTH));
    m.setLayout(columns, Math.floor(this.grid.clientHeight / CELL_HEIGHT));
    this.space.style.height = `${m.rows * CELL_HEIGHT}px`;
    this.count.textContent = overviewCount(m.tiles.length);
    this.#scrollToModel();
    this.#draw();
  }

  #scrollToModel() {
    const top = this.#model.firstRow * CELL_HEIGHT;
    if (Math.round(this.grid.scrollTop / CELL_HEIGHT) !== this.#model.firstRow) this.grid.scrollTop = top;
  }

  // The cells of the rows on screen (and one more), made anew.
  #draw() {
    const m = this.#model;
    if (!m) return;
    const scores = scoresOf(this.table());
    const slot = this.grid.clientWidth / m.columns;
    const first = Math.floor(this.grid.scrollTop / CELL_HEIGHT);
    const end = Math.min(m.rows, first + Math.ceil(this.grid.clientHeight / CELL_HEIGHT) + 1);
    const cells = [];
    const missing = [];
    for (let row = first; row < end; row++) {
      for (let col = 0; col < m.columns; col++) {
        const index = row * m.columns + col;
        if (index >= m.tiles.length) break;
        const tile = m.tiles[index];
        const cell = document.createElement('div');
        cell.className = 'ov-cell';
        cell.id = `ov-${tile}`;
        cell.dataset.tile = String(tile);
        cell.setAttribute('role', 'option');
        cell.setAttribute('aria-selected', String(index === m.selected && m.selectedTile !== null));
        cell.style.left = `${col * slot}px`;
        cell.style.top = `${row * CELL_HEIGHT}px`;
        cell.style.width = `${slot}px`;
        cell.style.height = `${CELL_HEIGHT}px`;
        const img = document.createElement('img');
        img.alt = '';
        const url = this.#picture(tile);
        if (url) img.src = url;
        else missing.push(tile);
        const band = document.createElement('div');
        band.className = `band ${bandOf(scores[tile], this.side)}`;
        const caption = document.createElement('span');
        caption.textContent = cellCaption(tile, scores[tile], this.side);
        cell.append(img, band, caption);
        cells.push(cell);
      }
    }
    this.space.replaceChildren(...cells);
    if (m.selectedTile !== null) this.grid.setAttribute('aria-activedescendant', `ov-${m.selectedTile}`);
    else this.grid.removeAttribute('aria-activedescendant');
    if (missing.length) this.#load(missing);
  }

  #picture(tile) {
    const url = this.#pictures.get(tile);
    if (url) {
      this.#pictures.delete(tile);
      this.#pictures.set(tile, url);
    }
    return url;
  }

  // The stored pictures of these tiles, read in one transaction, put into
  // the cells that still show them.
  async #load(tiles) {
    const wanted = tiles.filter((t) => !this.#loading.has(t));
    if (!wanted.length) return;
    for (const t of wanted) this.#loading.add(t);
    const files = await storage.loadFiles(wanted.map(targetPath));
    wanted.forEach((tile, i) => {
      this.#loading.delete(tile);
      if (!files[i]) return;
      const url = URL.createObjectURL(new Blob([files[i]], { type: 'image/png' }));
      this.#pictures.set(tile, url);
      const img = this.space.querySelector(`[data-tile="${tile}"] img`);
      if (img) img.src = url;
    });
    while (this.#pictures.size > KEPT_PICTURES) {
      const [oldest, url] = this.#pictures.entries().next().value;
      this.#pictures.delete(oldest);
      URL.revokeObjectURL(url);
    }
  }

  #key(e) {
    const m = this.#model;
    if (!m) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      if (m.selectedTile !== null) this.#openTile(m.selectedTile);
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (m.move(e.key)) {
      e.preventDefault();
      this.#scrollToModel();
      this.#draw();
    }
  }

  #pointer(e, open) {
    const cell = e.target.closest?.('.ov-cell');
    if (!cell || !this.#model) return;
    const tile = Number(cell.dataset.tile);
    this.#model.select(this.#model.tiles.indexOf(tile));
    this.#draw();
    if (open) this.#openTile(tile);
  }

  #openTile(tile) {
    this.dialog.close();
    this.onOpen(tile);
  }
}
