/*
 * Turns a stored record into the parts a search must keep, and changes or tests breakdowns against
 * them. Kept masks go by layer but kept candidates by slot, and the slots are worked out from the
 * masks, so a candidate's layer can change with them.
 */
#include "solver/kept_parts.h"

#include "imaging/layer_order.h"

namespace tb::solver {
namespace {

// The slot each layer of b takes.
std::array<int32_t, 4> Slots(const Breakdown& b) {
  std::array<MaskDescriptor, 3> masks{};
  for (unsigned k = 0; k < b.sel; ++k) masks[k].value = b.masks[k];
  return EstimateLayerOrder(b.sel, masks).layerQuadrant;
}

}  // namespace

bool SolveConstraints::any() const {
  if (layerCount) return true;
  // Tests presence, not value: a kept mask or candidate 0 counts.
  for (const auto& m : masks)
    if (m) return true;
  for (const auto& c : candidates)
    if (c) return true;
  return false;
}

SolveConstraints KeptFrom(const TileRecord& record, Keep keep) {
  SolveConstraints c;
  if (keep == Keep::Nothing || record.score == EmptyScore) return c;
  const unsigned sel = record.layerCountIndex();
  // An index of 2 gives three layers and, with Keep::Masks, masks 0 and 1.
  c.layerCount = sel + 1;
  // The masks as the window shows and scores them: a stored shape out of
  // range is shape 0 there, and the search works on mask indices.
  if (keep == Keep::Masks)
    for (unsigned k = 0; k < sel; ++k) c.masks[k] = uint8_t(record.masks[k].maskIndex());
  return c;
}

std::optional<Breakdown> KeptParts::fit(Breakdown b) const {
  if (c_.layerCount && b.sel + 1 != *c_.layerCount) return std::nullopt;
  for (unsigned k = 0; k < b.sel; ++k)
    if (c_.masks[k]) b.masks[k] = *c_.masks[k];
  if (slotsKept()) {
    // Only after the kept masks are in: the old masks could give other slots.
    const auto slots = Slots(b);
    for (unsigned layer = 0; layer <= b.sel; ++layer)
      if (slots[layer] >= 0 && c_.candidates[size_t(slots[layer])])
        b.layers[layer] = *c_.candidates[size_t(slots[layer])];
  }
  return b;
}

bool KeptParts::allows(const Breakdown& b) const {
  const auto fitted = fit(b);
  // False too when fit finds another layer count.
  return fitted && *fitted == b;
}

bool KeptParts::candidateKept(const Breakdown& b, unsigned layer) const {
  // Spares the slot estimate when no candidate is kept.
  if (!slotsKept()) return false;
  const int32_t slot = Slots(b)[layer];
  return slot >= 0 && c_.candidates[size_t(slot)].has_value();
}

bool KeptParts::slotsKept() const {
  for (const auto& c : c_.candidates)
    if (c) return true;
  return false;
}

}  // namespace tb::solver
