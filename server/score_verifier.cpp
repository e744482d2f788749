#include "server/score_verifier.h"

#include "imaging/dataset.h"
#include "imaging/suspicion.h"
#include "imaging/tile_composite.h"

namespace tb::server {

ScoreVerifier::ScoreVerifier() = default;
ScoreVerifier::~ScoreVerifier() = default;

int ScoreVerifier::side() const {
  return dataset_->report.side;
}

Result<std::shared_ptr<const ScoreVerifier>> ScoreVerifier::Load(
    const std::filesystem::path& datasetDir) {
  auto loaded = LoadDataset(datasetDir);
  if (!loaded) return loaded.failure();
  std::shared_ptr<ScoreVerifier> v(new ScoreVerifier);
  v->dataset_ = std::move(loaded).value();
  v->problems_ = v->dataset_->report.problems;
  if (v->dataset_->report.side == 0)
    return Failure{Error::NotFound, datasetDir.string() + ": no tile or mask image loads"};

  // Every tile gets a slot, and one whose image fails to load stays empty; the scoring methods
  // test for that.
  v->targets_.resize(kTileCount);
  for (uint32_t t = 0; t < kTileCount; ++t) {
    auto img = v->dataset_->target(t);
    if (!img) {
      ++v->missingTargets_;
      // The list stops growing here at 1000 entries, while missingTargets_ goes on counting.
      if (v->problems_.size() < 1000) v->problems_.push_back(to_string(img.failure()));
      continue;
    }
    v->targets_[t] = std::move(img).value();
  }
  return std::shared_ptr<const ScoreVerifier>(std::move(v));
}

uint32_t ScoreVerifier::Score(uint32_t tile, const TileRecord& record) const {
  // An unknown tile or a missing target gives EmptyScore, which the caller cannot tell from a
  // scored result; FullScore returns nullopt instead.
  if (tile >= kTileCount || targets_[tile].empty()) return EmptyScore;
  TileLayers layers = ResolveTileLayers(dataset_->nearest, tile, record);
  return ScoreTile(layers, dataset_->views, targets_[tile].view());
}

ImageView ScoreVerifier::Target(uint32_t tile) const {
  return tile < kTileCount ? targets_[tile].view() : ImageView{};
}

RgbImage ScoreVerifier::Composite(uint32_t tile, const TileRecord& record) const {
  // Needs no target image, so a tile without one can still be composed.
  if (tile >= kTileCount) return {};
  TileLayers layers = ResolveTileLayers(dataset_->nearest, tile, record);
  if (!TileAssetsPresent(layers, dataset_->views)) return {};
  return ComposeTile(layers, dataset_->views);
}

std::optional<uint32_t> ScoreVerifier::FullScore(uint32_t tile, const TileRecord& record) const {
  if (tile >= kTileCount || targets_[tile].empty()) return std::nullopt;
  TileLayers layers = ResolveTileLayers(dataset_->nearest, tile, record);
  const ImageView target = targets_[tile].view();
  // A score is given only when the layers' images are all present and the image of layer 0 matches
  // the target, so a partly loaded dataset yields no number.
  if (!TileAssetsPresent(layers, dataset_->views) ||
      !dataset_->views.candidates[LayerCandidate(layers, 0)].matches(target))
    return std::nullopt;
  return ScoreTile(layers, dataset_->views, target);
}

std::optional<double> ScoreVerifier::Suspicion(uint32_t tile, const TileRecord& record) const {
  if (tile >= kTileCount || targets_[tile].empty()) return std::nullopt;
  TileLayers layers = ResolveTileLayers(dataset_->nearest, tile, record);
  return SuspicionOf(layers, dataset_->views, targets_[tile].view());
}

}  // namespace tb::server
