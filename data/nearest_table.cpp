#include "data/nearest_table.h"

namespace tb {

long long FindBadNearestEntry(const NearestTable& nearest) {
  auto e = nearest.entries();
  // Branch-free scan first (the common case is a clean table), then locate.
  uint16_t worst = 0;
  for (uint16_t v : e) worst = v > worst ? v : worst;
  if (worst <= kLastRank) return -1;
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i] > kLastRank) return static_cast<long long>(i);
  return -1;
}

}  // namespace tb
