// How long work tells its caller how far it has got. The libraries below
// the programs only report; drawing the report (a terminal bar, a status
// bar) is the program's own business.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tb {

struct ProgressReport {
  std::string_view stage;  // the step under way, e.g. "ranking"; stays the same within a step
  size_t done = 0;
  size_t total = 0;
};

// Called on the thread that started the work, a few times a second and once
// more when a step has ended (done == total unless the work stopped early).
// An empty callback is no reporting.
using ProgressCallback = std::function<void(const ProgressReport&)>;

}  // namespace tb
