// What the search of many tiles works on and what the window says about
// it: the dialog's choice of tiles, and the run's progress as status text.
// No wx, so the model tests check them without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/record_table.h"
#include "data/result.h"
#include "solver/solver.h"

namespace tb::ui {

enum class TileChoice {
  All,
  Unexplained,  // no breakdown yet (EmptyScore)
  NotExact,     // score above 0, unexplained tiles included
  List,         // a typed list, as the command line's --tiles takes it
};

struct BatchRequest {
  TileChoice choice = TileChoice::NotExact;
  std::string list;  // for TileChoice::List, e.g. "0-99,250"
  uint32_t effort = solver::kDefaultEffort;
};

// The tiles the request names, ascending, each once; a malformed list fails
// as the command line's --tiles does.
Result<std::vector<uint32_t>> ChosenTiles(const BatchRequest& request, const RecordTable& table);
// How many tiles a choice other than List names.
size_t CountChoice(TileChoice choice, const RecordTable& table);

struct BatchProgress {
  size_t total = 0;
  size_t done = 0;      // searched, or skipped as unreadable
  size_t improved = 0;  // records the run replaced
  size_t exact = 0;     // tiles of the run whose record is exact afterwards
  double seconds = 0;   // since the run began
};

// "Подбор всех: 120 из 400, улучшено 30, точно 25, ещё ≈ 2 мин 05 с";
// the time left is the pace so far, once a tile is done.
std::string BatchProgressText(const BatchProgress& p);
// The line left once the run has ended (stopped: by the user).
std::string BatchEndText(const BatchProgress& p, bool stopped);
// A duration as the status bar gives it: "45 с", "2 мин 05 с", "1 ч 03 мин".
std::string DurationText(double seconds);

}  // namespace tb::ui
