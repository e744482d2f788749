#include "solver/rearrangements.h"

#include <utility>

namespace tb::solver {

Breakdown WithoutLayer(const Breakdown& b, unsigned layer) {
  Breakdown out = b;
  for (unsigned k = layer; k < b.sel; ++k) out.layers[k] = b.layers[k + 1];
  // Layer k's mask is masks[k - 1]; the base has none, so taking it out
  // drops the mask of the layer that becomes the base.
  for (unsigned k = layer == 0 ? 0 : layer - 1; k + 1 < b.sel; ++k) out.masks[k] = b.masks[k + 1];
  out.layers[b.sel] = 0;
  out.masks[b.sel - 1] = 0;
  out.sel = b.sel - 1;
  return out;
}

Breakdown SwappedBase(Breakdown b) {
  if (b.sel == 0) return b;
  std::swap(b.layers[0], b.layers[1]);
  b.masks[0] = uint8_t(b.masks[0] ^ 0x10);
  return b;
}

Breakdown SunkToBase(const Breakdown& b, unsigned k) {
  Breakdown v = b;
  v.layers[0] = b.layers[k];
  v.layers[1] = b.layers[0];
  v.masks[0] = uint8_t(b.masks[k - 1] ^ 0x10);
  for (unsigned j = 1; j < k; ++j) {
    v.layers[j + 1] = b.layers[j];
    v.masks[j] = b.masks[j - 1];
  }
  return v;
}

}  // namespace tb::solver
