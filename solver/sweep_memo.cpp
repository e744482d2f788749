/*
 * Keeps sweep outcomes and match lists in two hash maps, looked up before the work is done and
 * filled after it. Entries are never replaced or erased.
 */
#include "solver/sweep_memo.h"

#include <initializer_list>

namespace tb::solver {

namespace {

// A stack's hash with the key's other fields mixed in, one at a time.
size_t MixedHash(const Breakdown& b, std::initializer_list<uint64_t> fields) {
  uint64_t h = BreakdownHash{}(b);
  // Multiplying after each field makes their order count, so swapping two values generally changes
  // the hash.
  for (uint64_t v : fields) h = (h ^ v) * 0x100000001B3ull;
  return size_t(h ^ (h >> 29));
}

}  // namespace

// The rules enter by address, as in the key's equality: equal rules held in two places make two
// keys.
size_t SweepMemo::Hash::operator()(const SweepKey& k) const {
  return MixedHash(k.b, {k.score, k.layer, k.masks, k.tolerance, k.fewPoints, k.candidates,
                         k.fitted, uint64_t(reinterpret_cast<uintptr_t>(k.rules))});
}

size_t SweepMemo::Hash::operator()(const MatchKey& k) const {
  return MixedHash(k.above, {k.layer, k.tolerance, k.fewPoints, k.candidates});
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

const std::vector<uint16_t>& SweepMemo::addMatched(const MatchKey& key,
                                                   std::vector<uint16_t> matched) {
  // If the key is already there, the earlier list stays and is returned. The reference survives
  // later additions, since rehashing does not move the map's elements.
  return matched_.emplace(key, std::move(matched)).first->second;
}

}  // namespace tb::solver
