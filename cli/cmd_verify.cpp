// tilebreaker-cli verify --dir D [--table FILE]: rescore every record of a
// table against D's images. Exit 0 when every evaluated score holds, 1 when
// any differs or cannot be checked, 2 when the dataset cannot be loaded.
#include <cstdio>
#include <memory>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "imaging/score_check.h"

namespace tb::cli {
namespace {

struct VerifyOptions {
  std::string dir, table;
};

int RunVerify(const VerifyOptions& o) {
  auto ds = LoadDatasetOrReport(o.dir);
  if (!ds) return 2;
  const Dataset& d = *ds;

  auto table = LoadRecordTableOrReport(o.dir, o.table);
  if (!table) return 2;

  size_t checked = 0, mismatches = 0, never = 0, unverifiable = 0;
  ProgressBar bar("verify", kTileCount);
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const TileRecord& rec = (*table)[t];
    ScoreCheckResult r = CheckRecordScore(d, t, rec);
    switch (r.outcome) {
      case ScoreCheck::Match:
        ++checked;
        break;
      case ScoreCheck::Mismatch:
        ++checked;
        ++mismatches;
        bar.finish();
        std::printf("mismatch: tile %u stores %u, computed %u\n", t, rec.score, r.computed);
        break;
      case ScoreCheck::NeverEvaluated:
        ++never;
        break;
      case ScoreCheck::Unverifiable:
        ++unverifiable;
        std::printf("unverifiable: tile %u stores %u (%s)\n", t, rec.score, r.reason.c_str());
        break;
    }
    bar.update(t + 1);
  }
  bar.finish();
  std::printf("tiles checked: %zu\nmismatches: %zu\nnever evaluated: %zu\nunverifiable: %zu\n",
              checked, mismatches, never, unverifiable);
  return mismatches || unverifiable ? 1 : 0;
}

// The registrar's constructor runs during static initialisation, before main. The callback's copy
// of the shared pointer keeps the options alive until parsing has filled them.
const CommandRegistrar kRegistrar("verify", [](CLI::App& app, int* status) {
  auto o = std::make_shared<VerifyOptions>();
  auto* cmd = app.add_subcommand("verify", "Rescore every record of a table against the dataset");
  cmd->add_option("--dir", o->dir, "dataset directory")->required();
  cmd->add_option("--table", o->table, "record table (default DIR/breaked.bin)");
  cmd->callback([o, status] { *status = RunVerify(*o); });
});

}  // namespace
}  // namespace tb::cli
