// The texts the workbench's code shows (the fixed labels are in
// index.html), in the desktop window's words where the window has the
// same thing.

export const LAYER_COUNTS = ['1 слой', '2 слоя', '3 слоя', '4 слоя'];
export const SHAPES = ['Угол', 'Диагональ', 'Половина'];
export const SETS = ['Тавель', 'Орсан', 'Дарвель', 'Песчаный',
  'Тавель INV', 'Орсан INV', 'Дарвель INV', 'Песчаный INV'];
export const ROTATIONS = ['0', '90', '180', '270'];
export const QUADRANTS = ['Левый верхний', 'Правый верхний', 'Правый нижний', 'Левый нижний'];
export const tileIdText = (t) => `Tile ID: ${t}`;
export const TARGET = 'Тайл';
export const COMPOSITE = 'Разбор';
export const slotName = (q) => `Слот: ${QUADRANTS[q].toLowerCase()}`;
export const mapName = (q) => `Карта разницы: ${QUADRANTS[q].toLowerCase()}`;
export const maskName = (k) => `Маска слоя ${k + 2}`;

export const ASSETS_INCOMPLETE = 'Не все изображения загрузились; их панели останутся пустыми:';
export const TARGET_UNUSABLE = 'Не могу загрузить изображение тайла; его оценка не изменится';
export const CORE_FAILED = 'Вычислитель страницы не отвечает';

export const GO_TO_REFUSED = 'Номер тайла — целое число от 0 до 8700. Тайл не изменён.';
export const ALL_EXACT = 'Все тайлы объяснены точно.';

export const SEARCH_RUNNING = 'Подбор разбора… (Esc или Ctrl+B — остановить)';
export const SEARCH_IMPROVED = 'Подбор: разбор улучшен';
export const SEARCH_NO_BETTER = 'Подбор: лучшего разбора не найдено';
export const SEARCH_CANCELLED = 'Подбор остановлен';

export const BATCH_LIST_REFUSED =
  'Список тайлов не понят. Пример: 0-99,250,4000-4010 (номера от 0 до 8700).';
export const BATCH_NOTHING_CHOSEN = 'Подбор всех: нет таких тайлов';
export const BATCH_STOPPING = 'Подбор всех останавливается: ждёт начатые тайлы…';
export const BATCH_START = 'Подобрать для всех…';
export const BATCH_STOP = 'Остановить подбор для всех';

export const RANKING = 'Ранжирование кандидатов';
export const SAVED_LOCALLY_ONLY = 'Сохранено в браузере; обмен с сервером не удался';
export const savedText = (n) => `Сохранено; с сервера взято разборов: ${n}`;
export const mergedAtStart = (n) => `С сервера взято разборов: ${n}`;

export const overviewCount = (n) => `Тайлов: ${n}`;

// "Ошибка: N" or "не оценён", as the window's status bar.
export function scoreText(score) {
  return score === 0x40000000 ? 'не оценён' : `Ошибка: ${score}`;
}

export function progressText({ exact, explained }) {
  return `Точно: ${exact} · С разбором: ${explained} · Всего: 8701`;
}
