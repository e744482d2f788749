// Every text the window shows, as UTF-8 literals.
#pragma once

#include "data/mask_names.h"
#include "sync/sync_client.h"

namespace tb::ui::text {

inline constexpr const char* kTitle = "Конкурсный разбор тайлов Ворнис";
inline constexpr const char* kNextTile = "Следующий тайл";
inline constexpr const char* kPrevTile = "Предыдущий тайл";
inline constexpr const char* kNextRank = "Следующий";
inline constexpr const char* kPrevRank = "Предыдущий";
inline constexpr const char* kSave = "Сохранить";
inline constexpr const char* kRandomWorst = "Случайный худший";
// Indexed from 0, so the text for n layers is at n - 1: "3 слоя" is at index 2.
inline constexpr const char* kLayerCounts[4] = {"1 слой", "2 слоя", "3 слоя", "4 слоя"};
// The mask choices' names, shared with the server's tile page.
inline constexpr const auto& kShapes = kMaskShapeNames;
// A reference keeps the array type and its length, so a name added to the shared table appears
// here without a second list to update.
inline constexpr const auto& kSets = kMaskSetNames;
inline constexpr const auto& kRotations = kRotationNames;
// %u takes an unsigned int; an argument of another width needs a cast or a changed format.
inline constexpr const char* kTileIdFormat = "Tile ID: %u";

// Messages.
inline constexpr const char* kUuidCreated = "Ваш UUID сгенерирован и сохранён в uuid.txt";
// Speaks of a uuid.txt whose content is wrong; kUuidUnusable is for a file that cannot be read or
// created at all.
inline constexpr const char* kUuidMalformed = "Некорректный UUID в файле uuid.txt!";
// The exchange's own failure texts, shared with the command-line sync.
inline constexpr const char* kUploadFailed = sync::kUploadFailedMessage;
inline constexpr const char* kDownloadFailed = sync::kDownloadFailedMessage;
// Messages for damaged or unusable working directories; a line with the
// technical detail (file and cause) follows each.
inline constexpr const char* kUuidUnusable = "Не могу прочитать или создать файл uuid.txt!";
// The file name is spelled out in the text, so renaming the file means editing this literal too.
// The same holds for the other messages that name a file.
inline constexpr const char* kNearestUnusable =
    "Не могу прочитать таблицу кандидатов nearest.bin!\nБез неё работа невозможна.";
// Tells the user that the program is closing to protect their work, so it fits only a path that
// really exits without writing the records.
inline constexpr const char* kRecordsUnreadable =
    "Не могу прочитать файл breaked.bin!\nПрограмма закрывается, чтобы не затереть вашу работу.";
// Ends in a colon because the detail line completes the sentence; kTargetUnusable is built the
// same way.
inline constexpr const char* kAssetsIncomplete =
    "Не все изображения загрузились; их панели останутся пустыми:";
inline constexpr const char* kTargetUnusable =
    "Не могу загрузить изображение тайла; его оценка не изменится:";
inline constexpr const char* kServerAddressUnusable =
    "Некорректный адрес сервера в файле server.txt!\n"
    "Нужен один IPv4-адрес вида 192.168.1.10. Программа закрывается.";
// Promises that the earlier files are unchanged, so it may be shown only after a save that leaves
// them intact on failure.
inline constexpr const char* kSaveFailed = "Не могу сохранить данные! Прежние файлы не изменены.";

// Beyond the specified controls: the menu bar, its dialogs and the status
// bar. No shortcut uses a key of the keyboard table (1-4, Q A W S E D R F).
inline constexpr const char* kMenuFile = "Файл";
inline constexpr const char* kMenuSave = "Сохранить";
// The toolkit gives its standard exit item Ctrl+Q unless the label names
// another shortcut, and Q belongs to the keyboard table.
inline constexpr const char* kMenuExit = "Выход\tAlt+F4";
inline constexpr const char* kMenuGo = "Переход";
// In a wx menu label the part after the tab is the shortcut, which the toolkit parses. Translating
// the label must leave that part as it is, and a new shortcut must not repeat one used below.
inline constexpr const char* kMenuGoToTile = "Перейти к тайлу…\tCtrl+G";
// "Необъяснённый" here covers any tile whose score is not 0, as NextUnexplained searches, and so
// is wider than "без разбора", which means EmptyScore.
inline constexpr const char* kMenuNextUnexplained = "Следующий необъяснённый\tCtrl+N";
inline constexpr const char* kMenuPrevUnexplained = "Предыдущий необъяснённый\tCtrl+P";
inline constexpr const char* kMenuRandomWorst = "Случайный худший";
inline constexpr const char* kMenuOverview = "Обзор тайлов\tCtrl+T";
inline constexpr const char* kMenuEdit = "Правка";
inline constexpr const char* kMenuUndo = "Отменить\tCtrl+Z";
// A label carries one shortcut, so Ctrl+Y, which kKeysText also lists for redo, does not show
// here.
inline constexpr const char* kMenuRedo = "Повторить\tCtrl+Shift+Z";
inline constexpr const char* kMenuBreakdown = "Разбор";
inline constexpr const char* kMenuSearch = "Подобрать разбор\tCtrl+B";
inline constexpr const char* kMenuSearchKeepLayers =
    "Подобрать, сохранив число слоёв\tCtrl+Shift+L";
inline constexpr const char* kMenuSearchKeepMasks =
    "Подобрать, сохранив число слоёв и маски\tCtrl+Shift+M";
inline constexpr const char* kMenuBatch = "Подобрать для всех…\tCtrl+Shift+B";
// Has the same shortcut as kMenuBatch because one key both starts and stops the search; the two
// must change together.
inline constexpr const char* kMenuBatchStop = "Остановить подбор для всех\tCtrl+Shift+B";
inline constexpr const char* kMenuHelp = "Справка";
inline constexpr const char* kMenuKeys = "Клавиши";
inline constexpr const char* kMenuAbout = "О программе";

inline constexpr const char* kGoToTitle = "Перейти к тайлу";
// The limit 8700 is written by hand here, in kGoToRefused and in kBatchListRefused, and has to
// follow kLastTile, which ParseTileNumber checks against.
inline constexpr const char* kGoToPrompt = "Номер тайла (0–8700):";
// Answers whatever ParseTileNumber turns down: an empty field, a sign or letter, more than four
// characters, or a number such as 8701.
inline constexpr const char* kGoToRefused =
    "Номер тайла — целое число от 0 до 8700. Тайл не изменён.";
// Matches the empty result of NextUnexplained, which comes only when every score is 0; a tile
// without a breakdown is enough to make this text untrue.
inline constexpr const char* kAllExact = "Все тайлы объяснены точно.";

// The status bar's count of the tiles whose breakdown is likely wrong, and
// the share measured while the first pass runs ("подозрительных: 12
// (проверка: 34 %)").
inline constexpr const char* kSuspectsCount = "подозрительных: ";
inline constexpr const char* kSuspectsPassOpen = " (проверка: ";
inline constexpr const char* kSuspectsPassClose = " %)";

// Names Esc and Ctrl+B as the keys that stop the search, so it must agree with the shortcut in
// kMenuSearch and with kKeysText.
inline constexpr const char* kSearchRunning = "Подбор разбора… (Esc или Ctrl+B — остановить)";
inline constexpr const char* kSearchImproved = "Подбор: разбор улучшен";
inline constexpr const char* kSearchNoBetter = "Подбор: лучшего разбора не найдено";
inline constexpr const char* kSearchCancelled = "Подбор остановлен";
inline constexpr const char* kSearchWaitsForSave = "Подбор готов, ждёт конца сохранения";

// The search of many tiles: its dialog and its notices (its progress line
// is made in batch_choice).
inline constexpr const char* kBatchTitle = "Подобрать для всех";
inline constexpr const char* kBatchTiles = "Какие тайлы искать:";
// %zu takes a size_t, in this and the next two formats; a uint32_t count must be widened before it
// is passed.
inline constexpr const char* kBatchAllFormat = "Все (%zu)";
inline constexpr const char* kBatchUnexplainedFormat = "Без разбора (%zu)";
inline constexpr const char* kBatchNotExactFormat = "Неточные (%zu)";
inline constexpr const char* kBatchList = "Список:";
// Shows both accepted forms, a range and a single number, joined by a comma; kBatchListRefused
// repeats them in a longer example.
inline constexpr const char* kBatchListHint = "например 0-99,250";
inline constexpr const char* kBatchEffort = "Усилие на тайл:";
inline constexpr const char* kBatchStart = "Начать";
inline constexpr const char* kBatchCancel = "Отмена";
inline constexpr const char* kBatchListRefused =
    "Список тайлов не понят. Пример: 0-99,250,4000-4010 (номера от 0 до 8700).";
inline constexpr const char* kBatchNothingChosen = "Подбор всех: нет таких тайлов";
inline constexpr const char* kBatchStopping = "Подбор всех останавливается: ждёт начатые тайлы…";
inline constexpr const char* kBatchSaveFailed = "Подбор всех: не могу сохранить breaked.bin";

// The overview of every tile (its cells' captions are made in overview_model).
inline constexpr const char* kOverviewTitle = "Обзор тайлов";
inline constexpr const char* kOverviewOrder = "Порядок:";
inline constexpr const char* kOverviewOrders[3] = {"сначала худшие", "по номеру",
                                                   "сначала подозрительные"};
inline constexpr const char* kOverviewFilter = "Показать:";
inline constexpr const char* kOverviewFilters[5] = {
    "все", "неточные", "без разбора", "изменённые с открытия обзора", "нужен человек"};
inline constexpr const char* kOverviewCountFormat = "Тайлов: %zu";
// Below the choices while tiles wait to be measured: with the order that
// reads the measures (those tiles are at the end, worst first), and with
// the filter alone.
inline constexpr const char* kOverviewMeasuringOrderFormat =
    "Подозрительность ещё считается (осталось: %zu); пока эти тайлы в конце списка, худшие "
    "первыми.";
inline constexpr const char* kOverviewMeasuringFilterFormat =
    "Подозрительность ещё считается (осталось: %zu); список пополнится.";

inline constexpr const char* kKeysTitle = "Клавиши";
// Adjacent literals join into one string, so each line but the last ends in its own \n. The
// shortcuts repeat those in the menu labels above and must be edited along with them.
inline constexpr const char* kKeysText =
    "1, 2, 3, 4 — число слоёв\n"
    "Q / A — кандидат слоя 1: следующий / предыдущий\n"
    "W / S — то же для слоя 2\n"
    "E / D — то же для слоя 3\n"
    "R / F — то же для слоя 4\n"
    "Ctrl+G — перейти к тайлу\n"
    "Ctrl+N / Ctrl+P — следующий / предыдущий необъяснённый тайл\n"
    "Ctrl+T — обзор тайлов (стрелки, Page Up/Down, Home/End; Enter — открыть тайл)\n"
    "Ctrl+Z — отменить; Ctrl+Shift+Z или Ctrl+Y — повторить\n"
    "Ctrl+B — подобрать разбор (ещё раз или Esc — остановить)\n"
    "Ctrl+Shift+L — подобрать, сохранив число слоёв\n"
    "Ctrl+Shift+M — подобрать, сохранив число слоёв и маски\n"
    "Ctrl+Shift+B — подобрать для всех (ещё раз — остановить)";
inline constexpr const char* kAboutTitle = "О программе";
// Takes two C strings in this order, the version and then the data; a std::string has to be passed
// through c_str().
inline constexpr const char* kAboutText = "Разбор тайлов Ворнис, версия %s\nДанные: %s";

}  // namespace tb::ui::text
