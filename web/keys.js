// The workbench's keys, as a pure function of a key event. The window's
// keyboard table: 1..4 of the main row set the layer count; the columns
// Q/A, W/S, E/D, R/F step the candidate of layers 0..3 up and down. Keys
// are read by their place on the keyboard (KeyboardEvent.code), so they
// work the same with a Cyrillic layout, as the window's do. The table takes
// no key with Ctrl, Alt or Meta: those stay the browser's (reload, find…).
// Beyond the table, the window's menu shortcuts a page may take; the ones a
// browser keeps for itself have other bindings here (Ctrl+N / Ctrl+P:
// Shift+PageDown / Shift+PageUp, Ctrl+T: Ctrl+O), and none uses a key of
// the table.

const LAYER_STEPS = {
  KeyQ: [0, true], KeyA: [0, false],
  KeyW: [1, true], KeyS: [1, false],
  KeyE: [2, true], KeyD: [2, false],
  KeyR: [3, true], KeyF: [3, false],
};

// { name, ... } or null. Names: layerCount (value 0..3), stepLayer (layer,
// up), nextTile, prevTile, nextUnexplained, prevUnexplained, goTo,
// overview, undo, redo, search (keep: 'nothing' | 'layers' | 'masks'),
// batch, escape, keys.
export function commandFor(e) {
  const ctrl = e.ctrlKey && !e.altKey && !e.metaKey;
  const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
  if (plain) {
    const digit = /^Digit([1-4])$/.exec(e.code);
    if (digit && !e.shiftKey) return { name: 'layerCount', value: Number(digit[1]) - 1 };
    const step = LAYER_STEPS[e.code];
    if (step) return { name: 'stepLayer', layer: step[0], up: step[1] };
    if (e.key === 'PageDown') return { name: e.shiftKey ? 'nextUnexplained' : 'nextTile' };
    if (e.key === 'PageUp') return { name: e.shiftKey ? 'prevUnexplained' : 'prevTile' };
    if (e.key === 'Escape') return { name: 'escape' };
    if (e.key === 'F1' || e.key === '?') return { name: 'keys' };
    return null;
  }
  if (!ctrl) return null;
  switch (e.code) {
    case 'KeyG': return e.shiftKey ? null : { name: 'goTo' };
    case 'KeyO': return e.shiftKey ? null : { name: 'overview' };
    case 'KeyZ': return { name: e.shiftKey ? 'redo' : 'undo' };
    case 'KeyY': return e.shiftKey ? null : { name: 'redo' };
    case 'KeyB': return e.shiftKey ? { name: 'batch' } : { name: 'search', keep: 'nothing' };
    case 'KeyL': return e.shiftKey ? { name: 'search', keep: 'layers' } : null;
    case 'KeyM': return e.shiftKey ? { name: 'search', keep: 'masks' } : null;
    default: return null;
  }
}

// The "Клавиши" help: what each key does, in the window's words.
export const KEYS_HELP = [
  ['1, 2, 3, 4', 'число слоёв'],
  ['Q / A', 'кандидат слоя 1: следующий / предыдущий'],
  ['W / S', 'то же для слоя 2'],
  ['E / D', 'то же для слоя 3'],
  ['R / F', 'то же для слоя 4'],
  ['Page Down / Page Up', 'следующий / предыдущий тайл'],
  ['Shift+Page Down / Shift+Page Up', 'следующий / предыдущий необъяснённый тайл'],
  ['Ctrl+G', 'перейти к тайлу'],
  ['Ctrl+O', 'обзор тайлов (стрелки, Page Up/Down, Home/End; Enter — открыть тайл; Esc — закрыть)'],
  ['Ctrl+Z', 'отменить; Ctrl+Shift+Z или Ctrl+Y — повторить'],
  ['Ctrl+B', 'подобрать разбор (ещё раз или Esc — остановить)'],
  ['Ctrl+Shift+L', 'подобрать, сохранив число слоёв'],
  ['Ctrl+Shift+M', 'подобрать, сохранив число слоёв и маски'],
  ['Ctrl+Shift+B', 'подобрать для всех (ещё раз — остановить)'],
  ['Tab / Shift+Tab', 'к следующей / предыдущей кнопке или списку; Enter или пробел — нажать'],
  ['F1 или ?', 'эта справка'],
];
