// The model of "Обзор тайлов", as the window's: which tiles it shows and in
// what order, the selection, the grid's first row on screen and what each
// cell says. The view only draws it.

import { TILE_COUNT, EMPTY_SCORE, scoresOf, RECORD_BYTES } from './records.js';

// Error per pixel (score / side²) up to which a tile counts as nearly
// explained.
export const SMALL_ERROR_PER_PIXEL = 8;

export const ORDERS = ['worst', 'number'];
export const FILTERS = ['all', 'notExact', 'unexplained', 'changed'];

const perPixel = (score, side) => score / (side > 0 ? side * side : 1);

// 'exact', 'small', 'large' or 'unexplained': the colour band of a cell.
export function bandOf(score, side) {
  if (score === EMPTY_SCORE) return 'unexplained';
  if (score === 0) return 'exact';
  return perPixel(score, side) <= SMALL_ERROR_PER_PIXEL ? 'small' : 'large';
}

// "1234 · 3.52" (error per pixel), "1234 · точно", "1234 · нет разбора".
export function cellCaption(tile, score, side) {
  if (score === EMPTY_SCORE) return `${tile} · нет разбора`;
  if (score === 0) return `${tile} · точно`;
  return `${tile} · ${perPixel(score, side).toFixed(2)}`;
}

function changed(table, opened, t) {
  for (let i = t * RECORD_BYTES; i < (t + 1) * RECORD_BYTES; i++) if (table[i] !== opened[i]) return true;
  return false;
}

export class OverviewModel {
  order = 'worst';
  filter = 'all';
  tiles = [];
  selectedTile = null;
  selected = 0; // index of selectedTile in tiles
  columns = 1;
  pageRows = 1;
  firstRow = 0;

  // `opened`: the records when the overview opened, which the filter
  // "changed" compares with.
  constructor(opened) {
    this.opened = opened.slice();
  }

  // Rebuilds the list from the table (after a change of the records, the
  // order or the filter). The selected tile stays selected while it is
  // shown; otherwise the cell at its place is.
  update(table) {
    const scores = scoresOf(table);
    const shown = {
      all: () => true,
      notExact: (t) => scores[t] !== 0,
      unexplained: (t) => scores[t] === EMPTY_SCORE,
      changed: (t) => changed(table, this.opened, t),
    }[this.filter];
    const tiles = [];
    for (let t = 0; t < TILE_COUNT; t++) if (shown(t)) tiles.push(t);
    // Unsigned scores: a tile without a breakdown is the worst.
    if (this.order === 'worst') tiles.sort((a, b) => scores[b] - scores[a] || a - b);
    this.tiles = tiles;
    if (!tiles.length) {
      this.selected = 0;
      this.selectedTile = null;
    } else {
      const at = this.selectedTile === null ? -1 : tiles.indexOf(this.selectedTile);
      if (at >= 0) this.selected = at;
      else if (this.selectedTile === null) this.selected = 0;
      else this.selected = Math.min(this.selected, tiles.length - 1);
      this.selectedTile = tiles[this.selected];
    }
    this.firstRow = Math.min(this.firstRow, this.lastFirstRow());
  }

  get rows() {
    return Math.ceil(this.tiles.length / this.columns);
  }

  lastFirstRow() {
    return Math.max(0, this.rows - this.pageRows);
  }

  setLayout(columns, pageRows) {
    this.columns = Math.max(1, columns);
    this.pageRows = Math.max(1, pageRows);
    this.firstRow = Math.min(this.firstRow, this.lastFirstRow());
    this.ensureVisible();
  }

  scrollTo(row) {
    this.firstRow = Math.max(0, Math.min(row, this.lastFirstRow()));
  }

  // Selects cell `index` (clamped) and scrolls it into sight.
  select(index) {
    if (!this.tiles.length) return;
    this.selected = Math.max(0, Math.min(index, this.tiles.length - 1));
    this.selectedTile = this.tiles[this.selected];
    this.ensureVisible();
  }

  ensureVisible() {
    if (this.selectedTile === null) return;
    const row = Math.floor(this.selected / this.columns);
    if (row < this.firstRow) this.firstRow = row;
    else if (row >= this.firstRow + this.pageRows) this.firstRow = row + 1 - this.pageRows;
  }

  // Moves the selection as the key ('ArrowLeft', …, 'PageUp', 'PageDown',
  // 'Home', 'End') does and scrolls it into sight; false for another key.
  move(key) {
    if (!this.tiles.length) return true;
    if (this.selectedTile === null) {
      this.select(0);
      return true;
    }
    const last = this.tiles.length - 1;
    const cols = this.columns;
    const page = this.pageRows * cols;
    let i = this.selected;
    switch (key) {
      case 'ArrowLeft': i = Math.max(0, i - 1); break;
      case 'ArrowRight': i = Math.min(i + 1, last); break;
      case 'ArrowUp': i = i >= cols ? i - cols : i; break;
      case 'ArrowDown': i = i + cols <= last ? i + cols : i; break;
      case 'PageUp': i = i >= page ? i - page : i % cols; break;
      case 'PageDown':
        // Past the end: the last row, in this column where it has one.
        i = i + page <= last ? i + page : Math.min(last, Math.floor(last / cols) * cols + (i % cols));
        break;
      case 'Home': i = 0; break;
      case 'End': i = last; break;
      default: return false;
    }
    // A page key moves the view by a page too, where it can.
    if (key === 'PageDown') this.scrollTo(this.firstRow + this.pageRows);
    if (key === 'PageUp') this.scrollTo(this.firstRow - this.pageRows);
    this.select(i);
    return true;
  }
}
