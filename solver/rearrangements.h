// Other arrangements of a stack's layers: the moves the search tries on its
// best stack when changing one layer or mask at a time finds nothing better.
#pragma once

#include "solver/breakdown.h"

namespace tb::solver {

// b without layer `layer` (b has at least two layers): the layers above
// move down with their masks; without the base, the layer above becomes it.
Breakdown WithoutLayer(const Breakdown& b, unsigned layer);

// Layers 0 and 1 trade places, and the mask between them is inverted: a
// base under a layer is, up to rounding, the layer under the base through
// the inverse mask. b unchanged when it has one layer.
Breakdown SwappedBase(Breakdown b);

// Layer k (2 <= k <= b.sel) becomes the base and the old base moves above
// it through layer k's mask inverted; the layers between move up one with
// their masks. Where layer k's mask and those between barely overlap, this
// is, up to rounding, layer k moved down to depth 1 and then swapped with
// the base: two moves whose middle stack often scores worse than both ends,
// so that neither is taken on its own.
Breakdown SunkToBase(const Breakdown& b, unsigned k);

}  // namespace tb::solver
