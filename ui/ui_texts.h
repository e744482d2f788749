// Every text the window shows, as UTF-8 literals.
#pragma once

#include "sync/sync_client.h"

namespace tb::ui::text {

inline constexpr const char* kTitle = "Конкурсный разбор тайлов Ворнис";
inline constexpr const char* kNextTile = "Следующий тайл";
inline constexpr const char* kPrevTile = "Предыдущий тайл";
inline constexpr const char* kNextRank = "Следующий";
inline constexpr const char* kPrevRank = "Предыдущий";
inline constexpr const char* kSave = "Сохранить";
inline constexpr const char* kRandomWorst = "Случайный худший";
inline constexpr const char* kLayerCounts[4] = {"1 слой", "2 слоя", "3 слоя", "4 слоя"};
inline constexpr const char* kShapes[3] = {"Угол", "Диагональ", "Половина"};
inline constexpr const char* kSets[8] = {"Тавель",     "Орсан",     "Дарвель",     "Песчаный",
                                         "Тавель INV", "Орсан INV", "Дарвель INV", "Песчаный INV"};
inline constexpr const char* kRotations[4] = {"0", "90", "180", "270"};
inline constexpr const char* kTileIdFormat = "Tile ID: %u";

// Messages.
inline constexpr const char* kUuidCreated = "Ваш UUID сгенерирован и сохранён в uuid.txt";
inline constexpr const char* kUuidMalformed = "Некорректный UUID в файле uuid.txt!";
// The exchange's own failure texts, shared with the command-line sync.
inline constexpr const char* kUploadFailed = sync::kUploadFailedMessage;
inline constexpr const char* kDownloadFailed = sync::kDownloadFailedMessage;
// Messages for damaged or unusable working directories; a line with the
// technical detail (file and cause) follows each.
inline constexpr const char* kUuidUnusable = "Не могу прочитать или создать файл uuid.txt!";
inline constexpr const char* kNearestUnusable =
    "Не могу прочитать таблицу кандидатов nearest.bin!\nБез неё работа невозможна.";
inline constexpr const char* kRecordsUnreadable =
    "Не могу прочитать файл breaked.bin!\nПрограмма закрывается, чтобы не затереть вашу работу.";
inline constexpr const char* kAssetsIncomplete =
    "Не все изображения загрузились; их панели останутся пустыми:";
inline constexpr const char* kTargetUnusable =
    "Не могу загрузить изображение тайла; его оценка не изменится:";
inline constexpr const char* kSaveFailed = "Не могу сохранить данные! Прежние файлы не изменены.";

}  // namespace tb::ui::text
