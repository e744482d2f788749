#include "ui/batch_results.h"

namespace tb::ui {

std::vector<uint32_t> ApplyOutcomes(const std::vector<solver::TileOutcome>& outcomes,
                                    RecordTable& table, BatchProgress& progress) {
  std::vector<uint32_t> replaced;
  for (const solver::TileOutcome& out : outcomes) {
    if (out.unreadable) continue;
    TileRecord& record = table[out.tile];
    if (out.result.record.score < record.score) {
      record = out.result.record;
      ++progress.improved;
      replaced.push_back(out.tile);
    }
    if (record.score == 0) ++progress.exact;
  }
  return replaced;
}

}  // namespace tb::ui
