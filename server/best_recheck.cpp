/*
 * Walks the table once, rescoring each non-empty best and searching the tile's stored history for
 * a substitute when the score fails. Replacements are only collected during the walk. The store is
 * written first and the caller's table last, so a failure from either store call returns with the
 * table untouched.
 */
#include "server/best_recheck.h"

#include <vector>

#include "server/contest_store.h"
#include "server/request_log.h"
#include "server/score_verifier.h"

namespace tb::server {

namespace {

// A score that cannot be computed counts as a failure here, whereas the main loop keeps such a
// best.
bool Verifies(const ScoreVerifier& verifier, uint32_t tile, const TileRecord& record) {
  if (!record.fieldsInRange()) return false;
  const auto score = verifier.FullScore(tile, record);
  return score && *score == record.score;
}

}  // namespace

Result<RecheckOutcome> RecheckBests(ContestStore& store, const ScoreVerifier& verifier,
                                    RecordTable& bests,
                                    const std::function<void(const std::string&)>& log) {
  RecheckOutcome out;
  std::vector<BestReplacement> replacements;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const TileRecord& best = bests[t];
    if (best == kEmptyRecord) continue;
    ++out.checked;
    const bool inRange = best.fieldsInRange();
    // Out-of-range fields never reach the verifier. Both cases leave the optional empty, so the
    // checks below test inRange to tell them apart.
    const std::optional<uint32_t> score =
        inRange ? verifier.FullScore(t, best) : std::optional<uint32_t>{};
    if (inRange && !score.has_value()) {
      ++out.unverifiable;
      continue;
    }
    const uint32_t rescored = score.value_or(EmptyScore);
    if (inRange && rescored == best.score) continue;

    auto history = store.History(t);
    if (!history) return history.failure();
    BestReplacement r{t, std::nullopt};
    for (const StoredRecord& earlier : history.value()) {
      // The first match wins, so the choice follows the order History returns. Entries equal to
      // the failed best are skipped without scoring them again.
      if (earlier.record != best && Verifies(verifier, t, earlier.record)) {
        r.record = earlier;
        break;
      }
    }
    std::string line = "recheck: tile " + std::to_string(t) + " best score " +
                       std::to_string(best.score) + " no longer verifies (" +
                       (inRange ? "rescored " + std::to_string(rescored) : "fields out of range") +
                       "); ";
    if (r.record) {
      ++out.replaced;
      line += "serving the earlier record of score " + std::to_string(r.record->record.score) +
              " by uuid=" + ShortUuid(r.record->holder);
    } else {
      ++out.emptied;
      line += "no earlier record verifies; serving the empty record";
    }
    log(line);
    replacements.push_back(std::move(r));
  }
  // With nothing to replace, the store is not written at all.
  if (!replacements.empty()) {
    if (auto st = store.ReplaceBests(replacements); !st) return st.failure();
    for (const BestReplacement& r : replacements) {
      if (r.record) {
        bests[r.tile] = r.record->record;
      } else {
        bests[r.tile] = kEmptyRecord;
      }
    }
  }
  return out;
}

}  // namespace tb::server
