/*
 * Recomposes a tile from its record, scores the picture against the target and compares that
 * number with the stored one. The overload without a target loads it and passes it on to the
 * other.
 */
#include "imaging/score_check.h"

#include "imaging/pixel_kernels.h"

namespace tb {

ScoreCheckResult CheckRecordScore(const Dataset& d, uint32_t tile, const TileRecord& record,
                                  ImageView target) {
  ScoreCheckResult r;
  if (record.score == EmptyScore) return r;
  TileLayers layers = ResolveTileLayers(d.nearest, tile, record);
  // Checked before composing, so that an incomplete picture is not scored and reported as a
  // mismatch.
  if (!TileAssetsPresent(layers, d.views)) {
    r.outcome = ScoreCheck::Unverifiable;
    r.reason = "a candidate or mask it uses is missing";
    return r;
  }
  RgbImage composite = ComposeTile(layers, d.views);
  if (!target.matches(composite.view())) {
    r.outcome = ScoreCheck::Unverifiable;
    r.reason = target.empty() ? "no target image" : "target image of another size";
    return r;
  }
  r.computed = ScorePixels(composite.view(), target);
  r.outcome = r.computed == record.score ? ScoreCheck::Match : ScoreCheck::Mismatch;
  return r;
}

ScoreCheckResult CheckRecordScore(const Dataset& d, uint32_t tile, const TileRecord& record) {
  // Tested before the load, so an unevaluated record costs no target read and is not called
  // unverifiable.
  if (record.score == EmptyScore) return {};
  auto target = d.target(tile);
  if (!target) {
    ScoreCheckResult r;
    r.outcome = ScoreCheck::Unverifiable;
    r.reason = to_string(target.failure());
    return r;
  }
  return CheckRecordScore(d, tile, record, target.value().view());
}

}  // namespace tb
