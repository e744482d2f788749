// suspects_report --dir D --table FILE --order FILE [--tiles SPEC]: how well
// the order `tilebreaker-cli suspects` printed (FILE: its plain output, "-"
// for stdin) finds the wrong breakdowns of FILE's table, which D/truth.bin
// tells: of the chosen tiles (default all) whose record scores above the
// truth by 64 or more, how many the first 1 % of the order holds, and how
// many the first 1 % of the worst scores holds; then the same for the
// tiles the order says need a person.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/record_table.h"
#include "data/safe_save.h"
#include "data/tile_spec.h"
#include "imaging/suspicion.h"

namespace {

using namespace tb;

constexpr uint32_t kWrongBy = 64;

bool LoadTable(const std::string& path, RecordTable& t) {
  FillEmpty(t);
  auto bytes = ReadWholeFile(path, kRecordTableBytes);
  if (!bytes) {
    std::fprintf(stderr, "error: %s: %s\n", path.c_str(), to_string(bytes.failure()).c_str());
    return false;
  }
  const std::string& b = bytes.value();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, t);
  return true;
}

struct Entry {
  uint32_t tile;
  double suspicion;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir, table, order, spec = "0-8700";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--table")) table = argv[i + 1];
    if (!std::strcmp(argv[i], "--order")) order = argv[i + 1];
    if (!std::strcmp(argv[i], "--tiles")) spec = argv[i + 1];
  }
  auto tiles = ParseTileSpec(spec);
  if (dir.empty() || table.empty() || order.empty() || !tiles) {
    std::fprintf(stderr,
                 "usage: suspects_report --dir D --table FILE --order FILE [--tiles SPEC]\n");
    return 2;
  }
  auto truth = std::make_unique<RecordTable>(), solved = std::make_unique<RecordTable>();
  if (!LoadTable(dir + "/truth.bin", *truth) || !LoadTable(table, *solved)) return 2;
  FILE* in = order == "-" ? stdin : std::fopen(order.c_str(), "r");
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s\n", order.c_str());
    return 2;
  }
  std::vector<bool> chosen(kTileCount, false);
  for (uint32_t t : tiles.value()) chosen[t] = true;
  std::vector<Entry> byMeasure;
  char line[256];
  while (std::fgets(line, sizeof line, in)) {
    unsigned t = 0, score = 0;
    double s = 0;
    if (std::sscanf(line, "tile %u suspicion %lf score %u", &t, &s, &score) == 3 &&
        t < kTileCount && chosen[t])
      byMeasure.push_back({t, s});
  }
  if (in != stdin) std::fclose(in);

  std::vector<uint32_t> byScore;
  for (const Entry& e : byMeasure) byScore.push_back(e.tile);
  std::stable_sort(byScore.begin(), byScore.end(), [&](uint32_t x, uint32_t y) {
    if ((*solved)[x].score != (*solved)[y].score) return (*solved)[x].score > (*solved)[y].score;
    return x < y;
  });
  const auto wrong = [&](uint32_t t) { return (*solved)[t].score >= (*truth)[t].score + kWrongBy; };
  const size_t wrongCount =
      size_t(std::count_if(byScore.begin(), byScore.end(), [&](uint32_t t) { return wrong(t); }));
  const size_t first = byMeasure.size() / 100;
  size_t inMeasure = 0, inScore = 0, needPerson = 0, needPersonWrong = 0;
  for (size_t i = 0; i < byMeasure.size(); ++i) {
    if (i < first) inMeasure += wrong(byMeasure[i].tile);
    if (i < first) inScore += wrong(byScore[i]);
    if (NeedsPerson(byMeasure[i].suspicion)) {
      ++needPerson;
      needPersonWrong += wrong(byMeasure[i].tile);
    }
  }
  const auto share = [&](size_t n) {
    return wrongCount ? 100.0 * double(n) / double(wrongCount) : 0.0;
  };
  std::printf("suspects: %zu tiles judged, %zu above the truth by %u or more\n", byMeasure.size(),
              wrongCount, kWrongBy);
  std::printf(
      "suspects: first 1 %% (%zu tiles) by suspicion holds %zu of them (%.1f%%), "
      "worst first %zu (%.1f%%)\n",
      first, inMeasure, share(inMeasure), inScore, share(inScore));
  std::printf(
      "suspects: %zu tiles need a person (suspicion %g or more), %zu of the wrong ones "
      "(%.1f%%)\n",
      needPerson, kNeedsPerson, needPersonWrong, share(needPersonWrong));
  return 0;
}
