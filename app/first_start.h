// What the first start without data offers, free of the GUI library: the
// texts of the dialogs, the checks of the download form, and how the
// fetch's progress reads in the progress dialog. The dialogs themselves
// are app/dataset_dir_prompt.cpp and app/fetch_progress_dialog.cpp; the
// tests read this without a display.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data/result.h"
#include "dataset/fetch_dataset.h"

namespace tb::app {

namespace text {
inline constexpr const char* kDataTitle = "Данные конкурса";
inline constexpr const char* kDataQuestion =
    "В этой папке нет данных конкурса (тайлов и таблицы кандидатов nearest.bin).\n"
    "Выберите папку, где они уже есть, или загрузите их с сервера конкурса.";
inline constexpr const char* kChooseFolder = "Выбрать папку с данными…";
inline constexpr const char* kDownload = "Загрузить с сервера конкурса…";
inline constexpr const char* kExit = "Выход";
inline constexpr const char* kChooseFolderTitle = "Выберите папку с данными";

inline constexpr const char* kDownloadTitle = "Загрузка данных конкурса";
inline constexpr const char* kServerLabel = "Адрес сервера конкурса:";
inline constexpr const char* kFolderLabel = "Папка для данных:";
inline constexpr const char* kBrowse = "Обзор…";
inline constexpr const char* kStart = "Загрузить";
inline constexpr const char* kCancel = "Отмена";
inline constexpr const char* kBadAddress =
    "Адрес сервера — четыре числа от 0 до 255 через точку, например 192.168.1.10.";
inline constexpr const char* kNoFolder = "Укажите папку для данных.";

inline constexpr const char* kProgressTitle = "Загрузка данных конкурса";
inline constexpr const char* kStopped =
    "Загрузка остановлена. Уже полученное сохранено в папке:\n"
    "выберите «Загрузить с сервера конкурса…» с той же папкой, чтобы продолжить.";
}  // namespace text

// The folder offered for the download: "tilebreaker" in the user's
// documents folder.
std::filesystem::path DefaultFetchFolder(const std::filesystem::path& documents);

struct FetchForm {
  std::string address;  // as typed
  std::string folder;   // UTF-8
};

// Nothing when the form can be used; otherwise what to tell the user. The
// address must be one that "server.txt" can hold (a dotted-decimal IPv4
// address), since the folder keeps it there.
std::optional<std::string> CheckFetchForm(const FetchForm& form);

// The address the form starts with: $TILEBREAKER_SERVER, else the
// "server.txt" of `dir`, else 127.0.0.1 (an unusable "server.txt" is
// passed over here: the form shows what will be used).
std::string PrefilledAddress(const std::filesystem::path& dir);

struct ProgressLine {
  int percent = -1;  // -1: no measure (the dialog pulses)
  std::string text;
};

// The progress dialog's line for a step of the fetch; `seconds` is the
// time spent in the step so far (for the download's time left).
ProgressLine DescribeFetchProgress(const dataset::FetchProgress& progress, double seconds);

// The message shown when a fetch fails (never for Cancelled).
std::string FetchFailureText(const Failure& failure);

}  // namespace tb::app
