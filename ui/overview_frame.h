// "Обзор тайлов": a window of its own with every tile as a cell of a grid,
// worst first, by number or most suspicious first, all or filtered. Return
// or a double click opens the selected tile in the main window, and the
// overview stays open. It follows the records and the measures of a wrong
// breakdown as they change; while tiles wait to be measured and the order
// or the filter reads the measures, a line below the choices says how
// many.
#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <functional>

#include "data/record_table.h"
#include "ui/overview_grid.h"
#include "ui/overview_model.h"
#include "ui/overview_thumbnail.h"

class wxChoice;
class wxStaticText;

namespace tb::ui {

class OverviewFrame : public wxFrame {
 public:
  // `table` and `suspicions` are the main window's and outlive the
  // overview; the records as they are now are what the filter "changed"
  // compares with.
  OverviewFrame(wxWindow* parent, const RecordTable& table, const TileSuspicions& suspicions,
                ThumbnailSource thumbnails, std::function<void(uint32_t)> open);

  // The records or the measures may have changed: the list follows once
  // the events in hand are done (many calls in a row make one update).
  void RecordsChanged();
  // Follows the records now.
  void UpdateNow();

  const OverviewModel& Model() const { return model_; }
  OverviewGrid* Grid() const { return grid_; }
  wxChoice* OrderChoice() const { return order_; }
  // The line below the choices while tiles wait to be measured (hidden
  // otherwise).
  wxStaticText* MeasuringLabel() const { return measuring_; }

 private:
  void OnOrderOrFilter(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

  const RecordTable& table_;
  const TileSuspicions& suspicions_;
  OverviewModel model_;
  wxChoice* order_ = nullptr;
  wxChoice* filter_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxStaticText* measuring_ = nullptr;
  OverviewGrid* grid_ = nullptr;
  bool updatePending_ = false;
};

}  // namespace tb::ui
