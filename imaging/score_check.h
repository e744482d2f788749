// Rescoring a stored record against a dataset: does its score say what its
// breakdown gives?
#pragma once

#include <cstdint>
#include <string>

#include "data/tile_record.h"
#include "imaging/dataset.h"

namespace tb {

enum class ScoreCheck {
  Match,           // the stored score is the recomputed one
  Mismatch,        // it differs
  NeverEvaluated,  // the record holds EmptyScore
  Unverifiable,    // the target or an image the breakdown uses is missing
};

struct ScoreCheckResult {
  ScoreCheck outcome = ScoreCheck::NeverEvaluated;
  uint32_t computed = EmptyScore;  // for Match and Mismatch
  std::string reason;              // for Unverifiable
};

// Rescores with the target given (an empty view when it could not load).
ScoreCheckResult CheckRecordScore(const Dataset& dataset, uint32_t tile, const TileRecord& record,
                                  ImageView target);

// Loads the tile's target from the dataset directory itself.
ScoreCheckResult CheckRecordScore(const Dataset& dataset, uint32_t tile, const TileRecord& record);

}  // namespace tb
