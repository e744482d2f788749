// The state of one search of one tile: its inputs in the forms the phases
// read them, the pool of breakdowns found so far with their fast scores,
// the best record scored exactly, and the work counted. The phases
// (search_phases.h) read and change it; the operations they share are
// here: adding to the pool, fitting a breakdown to what is kept, refining,
// and scoring exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"
#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/fast_evaluator.h"
#include "solver/kept_parts.h"
#include "solver/layer_fit.h"
#include "solver/prepared_assets.h"
#include "solver/refine.h"
#include "solver/search_plan.h"
#include "solver/solver.h"
#include "solver/sweep_memo.h"

namespace tb::solver {

// How a phase of a search ended.
enum class Step {
  Exact,        // the best record scores 0: there is nothing left to find
  GoOn,         // the phase is done; the next may still find better
  BudgetSpent,  // the phase stopped because its budget ran out or the search was cancelled
};

struct Scored {
  Breakdown b;
  FastScore fast = 0;
};

// Every layer's candidate and mask of b has its image.
bool Usable(const Breakdown& b, const PreparedAssets& a);

// By fast score, fewer layers first on a tie; stable.
void SortPool(std::vector<Scored>& pool);

// The random numbers of the restarts: the same seed, the same moves.
struct SplitMix {
  uint64_t state;
  uint64_t next();
};

class SearchState {
 public:
  SearchState(const NearestTable& nearestTable, const AssetViews& assetViews, ImageView targetView,
              uint32_t tileIndex, const PreparedAssets& prepared, const SolveOptions& options,
              SearchBreadth breadth = SearchBreadth::Plan);
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;

  // Adds a new breakdown (fitted to what is kept) to the pool with its fast
  // score, charged to the plan's budget; null when it cannot be kept or the
  // pool has it already.
  const Scored* add(const Breakdown& proposed);
  // b made to keep what the search must keep, when it can be and its
  // images are there.
  std::optional<Breakdown> keep(const Breakdown& b) const;
  // The exact score of b, charged to the plan's budget; keeps the lowest
  // record seen. Returns the best exact score.
  uint32_t check(const Breakdown& b);
  // Exact scores of the pool's first few. Returns the best.
  uint32_t checkFinalists();
  // Refine with this search's images and lists. When masks are kept, the
  // candidates are what is left to find: every candidate of every layer is
  // tried, and the least-squares fit's best too.
  void improve(Breakdown& b, FastScore& score, const RefineOptions& options, const KeptParts& rules,
               Budget& budget);

  // A budget of its own for a step, counted with the search's work.
  Budget share(uint64_t limit);
  // The plan's refinement at its loosest tolerance: the one of every step
  // after the peeling.
  RefineOptions loosestRefine() const;

  bool exact() const { return best && best->score == 0; }
  uint32_t bestScore() const { return best ? best->score : EmptyScore; }
  // Exact once the best record scores 0, else `otherwise`.
  Step stepAfter(Step otherwise = Step::GoOn) const { return exact() ? Step::Exact : otherwise; }
  // The layer count every result must have; 0 when any will do.
  unsigned keptCount() const { return layerCount; }

  const NearestTable& nearest;
  const AssetViews& assets;
  const ImageView target;
  const uint32_t tile;
  const PreparedAssets& a;
  const SearchPlan plan;
  const std::vector<uint8_t> sampled, blocked;
  const RankLookup ranks;
  SlotLists lists;
  FastEvaluator eval;
  // All the evaluations this search has made, in every budget and outside.
  uint64_t evaluations = 0;
  // The plan's budget.
  Budget budget;
  const std::atomic<bool>* const cancel;
  SplitMix rng;
  LayerFit fit;
  SweepMemo sweeps;
  const KeptParts kept, keptOnTheWay;
  const unsigned layerCount;
  const bool masksKept;
  // Breakdowns found, with their fast scores; sorted by the phases that
  // need it sorted, and the best of a step put first.
  std::vector<Scored> pool;
  // The lowest record scored exactly.
  std::optional<TileRecord> best;
  // The stacks scored exactly.
  std::unordered_set<Breakdown, BreakdownHash> checked;
};

}  // namespace tb::solver
