/*
 * Turns the download's state into Russian text for the dialogs: the form's problems, the progress
 * line and the failure message. The functions keep no state between calls. DescribeFetchProgress
 * picks its wording by step and adds a percentage and a time left where the byte counts allow
 * them.
 */
#include "app/first_start.h"

#include <cmath>
#include <cstdio>

#include "sync/server_address.h"
#include "sync/sync_client.h"

namespace tb::app {

namespace {

// Counts a megabyte as 1,000,000 bytes and writes a decimal comma: 1,250,000,000 bytes become
// "1250,0".
std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / 1e6);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Rounds to whole seconds before choosing the form, so 59.6 becomes "1 мин 0 с" and not "60 с".
// Anything under a second shows as one second.
std::string TimeLeft(double seconds) {
  const long s = std::lround(std::max(1.0, seconds));
  char buf[64];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%ld с", s);
  else
    std::snprintf(buf, sizeof buf, "%ld мин %ld с", s / 60, s % 60);
  return buf;
}

}  // namespace

std::filesystem::path DefaultFetchFolder(const std::filesystem::path& documents) {
  return documents / "tilebreaker";
}

std::optional<std::string> CheckFetchForm(const FetchForm& form) {
  const auto address = sync::ParseServerAddressText(form.address);
  if (!address) return std::string(text::kBadAddress);
  // A folder of nothing but spaces and tabs counts as missing. The address is checked first, so
  // one problem is reported at a time.
  if (form.folder.find_first_not_of(" \t") == std::string::npos)
    return std::string(text::kNoFolder);
  return std::nullopt;
}

std::string PrefilledAddress(const std::filesystem::path& dir) {
  auto address = sync::LoadServerAddress(dir);
  return address ? address.value() : std::string(sync::kDefaultServerAddress);
}

ProgressLine DescribeFetchProgress(const dataset::FetchProgress& p, double seconds) {
  using dataset::FetchStep;
  ProgressLine line;
  switch (p.step) {
    case FetchStep::Manifest:
      line.text = "Запрос списка файлов у сервера…";
      break;
    case FetchStep::Compare:
      line.text = "Сравнение с файлами, которые уже есть в папке…";
      break;
    case FetchStep::Download: {
      line.text = "Загрузка: " + Megabytes(p.done) + " из " + Megabytes(p.total) + " МБ";
      // Rounds down, so 100 appears only when done reaches total. A zero total skips the division
      // and leaves the percentage at -1.
      if (p.total > 0) line.percent = int(p.done * 100 / p.total);
      // Time left at the pace of this try's bytes so far (not those an
      // earlier try left).
      const uint64_t fetched = p.done > p.from ? p.done - p.from : 0;
      // Waits for a second and a full percent, as an earlier pace would be mostly noise. With from
      // 20 MB, done 50 MB, total 200 MB and 10 seconds spent, 30 MB were fetched and 150 MB
      // remain: 10 * 150 / 30 gives 50 seconds.
      if (seconds > 1.0 && fetched > 0 && p.done < p.total && line.percent > 0)
        line.text +=
            ", осталось около " + TimeLeft(seconds * double(p.total - p.done) / double(fetched));
      break;
    }
    case FetchStep::Check:
      line.text = "Проверка контрольных сумм…";
      break;
    case FetchStep::Place:
      line.text = "Запись файлов в папку…";
      if (p.total > 0) line.percent = int(p.done * 100 / p.total);
      break;
    case FetchStep::Rank:
      line.text = "Ранжирование кандидатов (nearest.bin)…";
      if (p.total > 0) line.percent = int(p.done * 100 / p.total);
      break;
  }
  return line;
}

std::string FetchFailureText(const Failure& f) {
  std::string head;
  switch (f.code) {
    case Error::NetworkFailed:
      head =
          "Не могу загрузить данные с сервера конкурса!\nВы сейчас подключены к Интернету?\n"
          "Уже полученное сохранено: загрузку можно продолжить позже.";
      break;
    case Error::Mismatch:
    case Error::Malformed:
      head =
          "Полученные данные не прошли проверку и не записаны.\nПопробуйте загрузить их ещё "
          "раз.";
      break;
    case Error::Exists:
      head =
          "В папке уже есть другие файлы с теми же именами; они не заменены.\nВыберите другую "
          "папку.";
      break;
    default:
      head = "Не могу записать данные в папку.";
      break;
  }
  // The failure's own text follows in brackets, so the cause stays visible even under the general
  // message of the default case.
  return head + "\n\n(" + to_string(f) + ")";
}

}  // namespace tb::app
