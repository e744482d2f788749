// What a search must keep of a breakdown: the layer count, the masks of
// some layers, the candidates of some slots. A volunteer who can see part
// of the answer (three layers, a diagonal mask here) tells the search, and
// the search looks only among the breakdowns that keep it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "solver/breakdown.h"

namespace tb::solver {

struct SolveConstraints {
  std::optional<unsigned> layerCount;                 // 1..4
  std::array<std::optional<uint8_t>, 3> masks;        // mask of layer k + 1
  std::array<std::optional<uint16_t>, 4> candidates;  // candidate of slot q
  bool any() const;
};

// What `tilebreaker-cli solve --keep` and the window's guided searches keep
// of the record a search starts from.
enum class Keep { Nothing, Layers, Masks };

// The constraints that keep `keep` of `record`: Layers its layer count,
// Masks its layer count and masks (the mask indices the window shows, see
// MaskDescriptor::maskIndex). An empty record keeps nothing.
SolveConstraints KeptFrom(const TileRecord& record, Keep keep);

class KeptParts {
 public:
  explicit KeptParts(const SolveConstraints& c) : c_(c) {}

  // b changed as little as keeps it: the kept masks and slot candidates
  // put in (a slot's candidate goes to whichever layer takes the slot).
  // None when b has another layer count than the kept one.
  std::optional<Breakdown> fit(Breakdown b) const;
  bool allows(const Breakdown& b) const;

  bool layerCountKept() const { return c_.layerCount.has_value(); }
  // The mask of layer `layer` (1..3) is kept.
  bool maskKept(unsigned layer) const { return layer >= 1 && c_.masks[layer - 1].has_value(); }
  // The candidate of layer `layer` of b is kept (through its slot).
  bool candidateKept(const Breakdown& b, unsigned layer) const;
  // Kept candidates follow their slots when a mask changes.
  bool slotsKept() const;
  bool any() const { return c_.any(); }

 private:
  SolveConstraints c_;
};

}  // namespace tb::solver
