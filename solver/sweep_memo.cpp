#include "solver/sweep_memo.h"

namespace tb::solver {

size_t SweepMemo::Hash::operator()(const SweepKey& k) const {
  uint64_t h = BreakdownHash{}(k.b);
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  mix(k.score);
  mix(k.layer);
  mix(k.masks);
  mix(k.tolerance);
  mix(k.fewPoints);
  mix(k.candidates);
  mix(k.fitted);
  mix(uint64_t(reinterpret_cast<uintptr_t>(k.rules)));
  return size_t(h ^ (h >> 29));
}

const SweepOutcome* SweepMemo::find(const SweepKey& key) const {
  const auto it = outcomes_.find(key);
  return it == outcomes_.end() ? nullptr : &it->second;
}

void SweepMemo::add(const SweepKey& key, const SweepOutcome& outcome) {
  outcomes_.emplace(key, outcome);
}

}  // namespace tb::solver
