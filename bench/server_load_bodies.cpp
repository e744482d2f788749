// Prepares the upload load of bench/server_load.sh: optionally a dataset
// (the test fixture's, at a chosen tile size, all 8701 unique tiles), and
// a set of 139,216-byte upload bodies. Each body carries records with
// true scores for random tiles (improvements while they beat the bests)
// and forged records claiming a perfect score (always checked, always
// rejected), so every upload makes the server recompute scores.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <random>

#include "data/record_table.h"
#include "server/score_verifier.h"
#include "tests/support/fixture_dataset.h"

int main(int argc, char** argv) {
  CLI::App app{"server_load_bodies: dataset and upload bodies for the server load bench"};
  std::string datasetDir, outDir;
  int makeSide = 0, bodies = 64, legit = 50, forged = 10;
  unsigned seed = 1;
  bool fresh = false;
  app.add_option("--dataset", datasetDir, "Dataset folder")->required();
  app.add_option("--out", outDir, "Folder for body_NNN.bin")->required();
  app.add_option("--make-dataset", makeSide, "Write a fixture dataset of this tile size first");
  app.add_option("--bodies", bodies)->capture_default_str()->check(CLI::Range(1, 10000));
  app.add_option("--legit", legit, "Records with true scores per body")->capture_default_str();
  app.add_option("--forged", forged, "Records with forged scores per body")->capture_default_str();
  app.add_option("--seed", seed)->capture_default_str();
  app.add_flag("--fresh", fresh,
               "Each body on tiles of its own (body b: tiles b*legit...), so that on an empty "
               "server every record of every body is an improvement to be scored");
  CLI11_PARSE(app, argc, argv);

  if (makeSide > 0) {
    tb::testing::FixtureOptions o;
    o.side = makeSide;
    o.lastTarget = tb::kLastTile;
    tb::testing::WriteFixtureDataset(datasetDir, o);
  }
  auto verifier = tb::server::ScoreVerifier::Load(datasetDir);
  if (!verifier) {
    std::fprintf(stderr, "dataset: %s\n", tb::to_string(verifier.failure()).c_str());
    return 2;
  }
  std::filesystem::create_directories(outDir);

  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return unsigned(rng() % n); };
  for (int b = 0; b < bodies; ++b) {
    tb::RecordTable table;
    tb::FillEmpty(table);
    for (int i = 0; i < legit + forged; ++i) {
      const uint32_t tile =
          fresh ? uint32_t(b * (legit + forged) + i) % tb::kTileCount : pick(tb::kTileCount);
      tb::TileRecord r;
      r.setLayerCountIndex(pick(4));
      for (auto& m : r.masks) m.value = uint8_t(pick(3) * 32 + pick(32));
      for (auto& rank : r.ranks) rank = uint16_t(pick(tb::kCandidateCount));
      r.score = verifier.value()->Score(tile, r);
      if (i >= legit) r.score = 0;  // claims a perfect breakdown
      table[tile] = r;
    }
    char name[32];
    std::snprintf(name, sizeof name, "body_%03d.bin", b);
    const auto bytes = tb::EncodeRecordTable(table);
    std::ofstream(std::filesystem::path(outDir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::printf("%d bodies in %s (%d true and %d forged records each)\n", bodies, outDir.c_str(),
              legit, forged);
  return 0;
}
