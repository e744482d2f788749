// guided_quality --dir D --table FILE --tiles SPEC [--threads N] [--effort E]
// (default: the search's default): the search
// guided by what a volunteer can see. Of the chosen tiles, those whose
// record in FILE (the default search's) scores above D/truth.bin are
// searched again from that record, keeping the truth's layer count and
// masks (a volunteer who recognises the masks by eye), and keeping its
// layer count alone; prints the shares that reach the truth's score or
// below, overall and per layer count of the truth.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/record_table.h"
#include "data/safe_save.h"
#include "data/tile_spec.h"
#include "imaging/dataset.h"
#include "solver/prepared_assets.h"
#include "solver/solver.h"

namespace {

using namespace tb;

bool LoadTable(const std::string& path, RecordTable& t) {
  FillEmpty(t);
  auto bytes = ReadWholeFile(path, kRecordTableBytes);
  if (!bytes) return false;
  const std::string& b = bytes.value();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, t);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, table, spec;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  uint32_t effort = solver::kDefaultEffort;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--table")) table = argv[i + 1];
    if (!std::strcmp(argv[i], "--tiles")) spec = argv[i + 1];
    if (!std::strcmp(argv[i], "--threads")) threads = unsigned(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--effort")) effort = uint32_t(std::atoi(argv[i + 1]));
  }
  if (dir.empty() || table.empty() || spec.empty() || threads == 0 || effort == 0) {
    std::fprintf(stderr,
                 "usage: guided_quality --dir D --table FILE --tiles SPEC [--threads N] "
                 "[--effort E]\n");
    return 2;
  }
  auto tiles = ParseTileSpec(spec);
  auto ds = LoadDataset(dir);
  auto truth = std::make_unique<RecordTable>(), solved = std::make_unique<RecordTable>();
  if (!tiles || !ds || !LoadTable(dir + "/truth.bin", *truth) || !LoadTable(table, *solved)) {
    std::fprintf(stderr, "error: cannot read the tiles, the dataset or the tables\n");
    return 2;
  }
  const Dataset& d = *ds.value();
  std::vector<uint32_t> misses;
  for (uint32_t t : tiles.value())
    if ((*solved)[t].score > (*truth)[t].score) misses.push_back(t);
  std::printf("%zu of %zu tiles score above the truth\n", misses.size(), tiles.value().size());

  solver::PreparedCache prepared;
  for (solver::Keep keep : {solver::Keep::Masks, solver::Keep::Layers}) {
    // Per layer count of the truth (index 0: all): tiles, reaching the truth.
    std::atomic<unsigned> counts[5][2] = {};
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w)
      pool.emplace_back([&] {
        for (size_t i; (i = next++) < misses.size();) {
          const uint32_t t = misses[i];
          auto target = d.target(t);
          if (!target) continue;
          solver::SolveOptions o;
          o.prepared = &prepared;
          o.effort = effort;
          o.constraints = solver::KeptFrom((*truth)[t], keep);
          const auto r =
              solver::SolveTile(d.nearest, d.views, target.value().view(), t, (*solved)[t], o);
          const unsigned layers = (*truth)[t].layerCountIndex() + 1;
          if (std::getenv("TB_REPORT_MISSES") && r.record.score > (*truth)[t].score) {
            std::string line = "miss " + std::to_string(t);
            for (const TileRecord* rec :
                 {static_cast<const TileRecord*>(&(*truth)[t]), &r.record}) {
              const TileLayers l = ResolveTileLayers(d.nearest, t, *rec);
              line += rec == &r.record ? "  found" : "  truth";
              for (unsigned k = 0; k <= rec->layerCountIndex(); ++k)
                line += " " + std::to_string(LayerCandidate(l, k));
              line += " masks";
              for (unsigned k = 0; k < rec->layerCountIndex(); ++k)
                line += " " + std::to_string(l.maskIndices[k]);
              line += " score " + std::to_string(rec->score);
            }
            std::printf("%s\n", line.c_str());
          }
          for (unsigned n : {0u, layers}) {
            ++counts[n][0];
            if (r.record.score <= (*truth)[t].score) ++counts[n][1];
          }
        }
      });
    for (auto& th : pool) th.join();
    const char* name = keep == solver::Keep::Masks ? "count+masks" : "count";
    for (unsigned n = 0; n < 5; ++n) {
      if (counts[n][0] == 0) continue;
      std::printf("%-11s %-8s misses %4u  reach <= truth %6.2f%%\n", name,
                  n == 0 ? "all" : (std::to_string(n) + " layers").c_str(), counts[n][0].load(),
                  100.0 * counts[n][1] / counts[n][0]);
    }
  }
  return 0;
}
