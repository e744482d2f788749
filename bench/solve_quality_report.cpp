// solve_quality_report --dir D --table FILE --tiles SPEC: compares the
// records of FILE on the chosen tiles with D/truth.bin and prints, overall
// and per layer count of the truth, the share of tiles solved exactly
// (score 0), the share scoring at most the truth, and the mean excess over
// the truth's score of the others; then the same for a naive baseline, the
// single layer at rank 0 of slot 0, scored here through the core path.
// With TB_REPORT_MISSES set, also the truth and the found breakdown (masks
// and candidates, lowest layer first) of each tile scoring above the truth.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data/local_files.h"
#include "data/record_table.h"
#include "data/safe_save.h"
#include "data/tile_spec.h"
#include "imaging/dataset.h"

namespace {

using namespace tb;

struct Tally {
  size_t tiles = 0, exact = 0, atMostTruth = 0;
  double excess = 0;  // summed over the tiles above the truth
};

void Print(const char* name, const Tally (&t)[5]) {
  for (unsigned n = 0; n < 5; ++n) {
    const Tally& x = t[n];
    if (x.tiles == 0) continue;
    const size_t above = x.tiles - x.atMostTruth;
    std::printf("%-9s %-8s tiles %4zu  exact %6.2f%%  <= truth %6.2f%%  mean excess %.1f\n", name,
                n == 0 ? "all" : (std::to_string(n) + " layers").c_str(), x.tiles,
                100.0 * double(x.exact) / double(x.tiles),
                100.0 * double(x.atMostTruth) / double(x.tiles),
                above ? x.excess / double(above) : 0.0);
  }
}

bool LoadTable(const std::string& path, RecordTable& t) {
  FillEmpty(t);
  auto bytes = ReadWholeFile(path, kRecordTableBytes);
  if (!bytes) {
    std::fprintf(stderr, "error: %s\n", to_string(bytes.failure()).c_str());
    return false;
  }
  const std::string& b = bytes.value();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, t);
  return true;
}

void Count(Tally (&t)[5], unsigned layers, uint32_t score, uint32_t truth) {
  for (unsigned n : {0u, layers}) {
    ++t[n].tiles;
    if (score == 0) ++t[n].exact;
    if (score <= truth)
      ++t[n].atMostTruth;
    else
      t[n].excess += double(score) - double(truth);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, table, spec;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    if (!std::strcmp(argv[i], "--table")) table = argv[i + 1];
    if (!std::strcmp(argv[i], "--tiles")) spec = argv[i + 1];
  }
  if (dir.empty() || table.empty() || spec.empty()) {
    std::fprintf(stderr, "usage: solve_quality_report --dir D --table FILE --tiles SPEC\n");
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
  Tally search[5], naive[5];
  for (uint32_t t : tiles.value()) {
    const TileRecord& tr = (*truth)[t];
    const unsigned layers = tr.layerCountIndex() + 1;
    Count(search, layers, (*solved)[t].score, tr.score);
    if (std::getenv("TB_REPORT_MISSES") && (*solved)[t].score > tr.score) {
      for (const TileRecord* r : {&tr, static_cast<const TileRecord*>(&(*solved)[t])}) {
        const TileLayers l = ResolveTileLayers(d.nearest, t, *r);
        std::printf("miss %5u %s sel %u masks %3u %3u %3u cands", t, r == &tr ? "truth" : "found",
                    r->layerCountIndex(), l.maskIndices[0], l.maskIndices[1], l.maskIndices[2]);
        for (unsigned k = 0; k <= r->layerCountIndex(); ++k)
          std::printf(" %4u", LayerCandidate(l, k));
        std::printf("  score %u\n", r->score);
      }
    }
    auto target = d.target(t);
    const uint32_t base = target ? ScoreTile(ResolveTileLayers(d.nearest, t, kEmptyRecord), d.views,
                                             target.value().view())
                                 : EmptyScore;
    Count(naive, layers, base, tr.score);
  }
  Print("search", search);
  Print("baseline", naive);
  return 0;
}
