// What the sweeps of one search found. A refinement sweeps a stack's
// layers one at a time (every shortlisted candidate of one layer, or every
// mask of it), and what a sweep finds depends on the stack and the sweep's
// settings alone. Refinements from different starts often reach the same
// stack, and sweep it again; the memo gives back what the first sweep
// found, with the budget it spent, so the search ends with the same record
// doing less.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "solver/breakdown.h"
#include "solver/fast_evaluator.h"

namespace tb::solver {

struct SweepKey {
  Breakdown b;
  FastScore score{};  // b's, as the sweep starts
  uint8_t layer = 0;
  bool masks = false;  // the layer's masks, else its candidates
  // The refinement's settings, and which rules it keeps to (each search
  // holds its rules for as long as its memo).
  uint8_t tolerance = 0;
  uint32_t fewPoints = 0;
  uint32_t candidates = 0;
  bool fitted = false;
  const void* rules = nullptr;
  friend bool operator==(const SweepKey&, const SweepKey&) = default;
};

struct SweepOutcome {
  Breakdown after;     // the stack the sweep left
  FastScore score{};   // its fast score
  uint64_t spent = 0;  // evaluations the sweep counted
};

// A sweep of a layer's candidates first lists those that best match what
// the layers above leave of the target. That depends on the layers above,
// the layer's own mask and the refinement's settings alone, so the sweeps
// of one layer under the same layers above share it, whatever lies below.
struct MatchKey {
  // The stack with the layer's candidate and everything below it zeroed:
  // the layers above with their masks, and the layer's own mask.
  Breakdown above;
  uint8_t layer = 0;
  uint8_t tolerance = 0;
  uint32_t fewPoints = 0;
  uint32_t candidates = 0;
  friend bool operator==(const MatchKey&, const MatchKey&) = default;
};

class SweepMemo {
 public:
  const SweepOutcome* find(const SweepKey& key) const;
  void add(const SweepKey& key, const SweepOutcome& outcome);

  const std::vector<uint16_t>* findMatched(const MatchKey& key) const;
  // Returns the list as the memo holds it.
  const std::vector<uint16_t>& addMatched(const MatchKey& key, std::vector<uint16_t> matched);

 private:
  struct Hash {
    size_t operator()(const SweepKey& k) const;
    size_t operator()(const MatchKey& k) const;
  };
  std::unordered_map<SweepKey, SweepOutcome, Hash> outcomes_;
  std::unordered_map<MatchKey, std::vector<uint16_t>, Hash> matched_;
};

}  // namespace tb::solver
