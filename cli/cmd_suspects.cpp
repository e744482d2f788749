// tilebreaker-cli suspects --dir D [--table FILE] [--top N] [--threads N]
// [--json]: the tiles whose breakdown is most likely wrong, most suspicious
// first (imaging/suspicion.h), each with its suspicion and its score. Tiles
// whose record was never evaluated are left out. Exit 0 when every
// evaluated tile was judged, 1 when some could not be (its image or an
// image its breakdown uses is missing; the others are listed), 2 on bad
// options or when the dataset or the table cannot be read.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "data/record_table.h"
#include "dataset/parallel.h"
#include "imaging/dataset.h"
#include "imaging/suspicion.h"

namespace tb::cli {
namespace {

constexpr const char* kJudgeStage = "judge";

struct SuspectsOptions {
  std::string dir, table;
  size_t top = 0;
  unsigned threads = 0;
  bool json = false;
};

struct Judged {
  uint32_t tile = 0;
  double suspicion = 0;
  uint32_t score = 0;
};

int RunSuspects(const SuspectsOptions& o) {
  auto ds = LoadDatasetOrReport(o.dir);
  if (!ds) return 2;
  const Dataset& d = *ds;
  auto table = LoadRecordTableOrReport(o.dir, o.table);
  if (!table) return 2;

  std::vector<uint32_t> evaluated;
  for (uint32_t t = 0; t < kTileCount; ++t)
    if ((*table)[t].score != EmptyScore) evaluated.push_back(t);
  // Each tile's verdict in its own place, so the threads never share one.
  std::vector<std::optional<double>> verdict(evaluated.size());
  dataset::ParallelFor(
      evaluated.size(), o.threads,
      [&](size_t i) {
        const uint32_t t = evaluated[i];
        auto target = d.target(t);
        if (!target) return;
        verdict[i] = SuspicionOf(ResolveTileLayers(d.nearest, t, (*table)[t]), d.views,
                                 target.value().view());
      },
      TerminalProgress(), kJudgeStage);

  std::vector<Judged> judged;
  size_t unjudged = 0;
  for (size_t i = 0; i < evaluated.size(); ++i) {
    const uint32_t t = evaluated[i];
    if (!verdict[i]) {
      if (++unjudged <= 5)
        std::fprintf(stderr,
                     "warning: tile %u cannot be judged: its image or an image its "
                     "breakdown uses is missing\n",
                     t);
      continue;
    }
    judged.push_back({t, *verdict[i], (*table)[t].score});
  }
  std::stable_sort(judged.begin(), judged.end(),
                   [](const Judged& x, const Judged& y) { return x.suspicion > y.suspicion; });
  const size_t needPerson = size_t(std::count_if(
      judged.begin(), judged.end(), [](const Judged& j) { return NeedsPerson(j.suspicion); }));
  const size_t listed = o.top ? std::min(o.top, judged.size()) : judged.size();

  if (o.json) {
    std::printf("{\"judged\":%zu,\"needPerson\":%zu,\"unjudged\":%zu,\"tiles\":[", judged.size(),
                needPerson, unjudged);
    for (size_t i = 0; i < listed; ++i)
      std::printf("%s{\"tile\":%u,\"suspicion\":%.3f,\"score\":%u}", i ? "," : "", judged[i].tile,
                  judged[i].suspicion, judged[i].score);
    std::printf("]}\n");
  } else {
    for (size_t i = 0; i < listed; ++i)
      std::printf("tile %u suspicion %.3f score %u\n", judged[i].tile, judged[i].suspicion,
                  judged[i].score);
    std::printf("judged %zu tiles: %zu with suspicion %g or more (need a person)%s\n",
                judged.size(), needPerson, kNeedsPerson,
                unjudged ? (", " + std::to_string(unjudged) + " could not be judged").c_str() : "");
  }
  return unjudged ? 1 : 0;
}

const CommandRegistrar kRegistrar("suspects", [](CLI::App& app, int* status) {
  auto o = std::make_shared<SuspectsOptions>();
  auto* cmd = app.add_subcommand(
      "suspects", "List the tiles whose breakdown is most likely wrong, most suspicious first");
  cmd->add_option("--dir", o->dir, "dataset directory")->required();
  cmd->add_option("--table", o->table, "record table (default DIR/breaked.bin)");
  cmd->add_option("--top", o->top, "list only the first N tiles (default: all)");
  cmd->add_option("--threads", o->threads, "worker threads (default: all cores)");
  cmd->add_flag("--json", o->json, "print the list as JSON");
  cmd->callback([o, status] { *status = RunSuspects(*o); });
});

}  // namespace
}  // namespace tb::cli
