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

size_t SweepMemo::Hash::operator()(const MatchKey& k) const {
  uint64_t h = BreakdownHash{}(k.above);
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  mix(k.layer);
  mix(k.tolerance);
  mix(k.fewPoints);
  mix(k.candidates);
  return size_t(h ^ (h >> 29));
}

const SweepOutcome* SweepMemo::find(const SweepKey& key) const {
  const auto it = outcomes_.find(key);
  return it == outcomes_.end() ? nullptr : &it->second;
}

void SweepMemo::add(const SweepKey& key, const SweepOutcome& outcome) {
  outcomes_.emplace(key, outcome);
}

const std::vector<uint16_t>* SweepMemo::findMatched(const MatchKey& key) const {
  const auto it = matched_.find(key);
  return it == matched_.end() ? nullptr : &it->second;
}

void SweepMemo::addMatched(const MatchKey& key, std::vector<uint16_t> matched) {
  matched_.emplace(key, std::move(matched));
}

}  // namespace tb::solver
