#include "ui/overview_frame.h"

#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <iterator>

#include "ui/message.h"
#include "ui/ui_texts.h"

namespace tb::ui {

namespace {

wxChoice* MakeChoice(wxWindow* parent, const char* const* items, size_t count) {
  wxArrayString list;
  for (size_t i = 0; i < count; ++i) list.Add(Utf8(items[i]));
  auto* choice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, list);
  // A new wxChoice has nothing selected; setting item 0 from code sends no choice event.
  choice->SetSelection(0);
  return choice;
}

// The items of the two choices, in the order of their labels: a new order
// or filter is its name in the model, its label and its place here.
constexpr OverviewOrder kOrders[] = {OverviewOrder::WorstFirst, OverviewOrder::ByNumber,
                                     OverviewOrder::MostSuspiciousFirst};
constexpr OverviewFilter kFilters[] = {OverviewFilter::All, OverviewFilter::NotExact,
                                       OverviewFilter::Unexplained, OverviewFilter::Changed,
                                       OverviewFilter::NeedPerson};
static_assert(std::size(kOrders) == std::size(text::kOverviewOrders));
static_assert(std::size(kFilters) == std::size(text::kOverviewFilters));

}  // namespace

OverviewFrame::OverviewFrame(wxWindow* parent, const RecordTable& table,
                             const TileSuspicions& suspicions, ThumbnailSource thumbnails,
                             std::function<void(uint32_t)> open)
    : wxFrame(parent, wxID_ANY, Utf8(text::kOverviewTitle), wxDefaultPosition, wxSize(1000, 760)),
      table_(table),
      suspicions_(suspicions),
      model_(table) {
  auto* panel = new wxPanel(this);
  order_ = MakeChoice(panel, text::kOverviewOrders, std::size(kOrders));
  filter_ = MakeChoice(panel, text::kOverviewFilters, std::size(kFilters));
  count_ = new wxStaticText(panel, wxID_ANY, "");
  measuring_ = new wxStaticText(panel, wxID_ANY, "");
  measuring_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  measuring_->Hide();
  grid_ = new OverviewGrid(panel, model_, table, std::move(thumbnails), std::move(open));

  auto* bar = new wxBoxSizer(wxHORIZONTAL);
  bar->Add(new wxStaticText(panel, wxID_ANY, Utf8(text::kOverviewOrder)), 0,
           wxALIGN_CENTER_VERTICAL);
  bar->Add(order_, 0, wxLEFT, 6);
  bar->Add(new wxStaticText(panel, wxID_ANY, Utf8(text::kOverviewFilter)), 0,
           wxLEFT | wxALIGN_CENTER_VERTICAL, 18);
  bar->Add(filter_, 0, wxLEFT, 6);
  bar->Add(count_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 18);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(bar, 0, wxALL, 6);
  top->Add(measuring_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  top->Add(grid_, 1, wxEXPAND);
  panel->SetSizer(top);

  order_->Bind(wxEVT_CHOICE, &OverviewFrame::OnOrderOrFilter, this);
  filter_->Bind(wxEVT_CHOICE, &OverviewFrame::OnOrderOrFilter, this);
  Bind(wxEVT_CHAR_HOOK, &OverviewFrame::OnCharHook, this);
  CentreOnParent();
  UpdateNow();
  grid_->SetFocus();
}

void OverviewFrame::RecordsChanged() {
  if (updatePending_) return;
  updatePending_ = true;
  CallAfter([this] {
    // Cleared before the update, so that a change reported while it runs queues another one
    // instead of being lost.
    updatePending_ = false;
    UpdateNow();
  });
}

void OverviewFrame::UpdateNow() {
  model_.Update(table_, suspicions_);
  count_->SetLabel(wxString::Format(Utf8(text::kOverviewCountFormat), model_.Tiles().size()));
  // A line of its own below the choices while tiles wait for the measure
  // that the order or the filter reads.
  const bool measuring = model_.UsesSuspicions() && suspicions_.Waiting() > 0;
  if (measuring)
    measuring_->SetLabel(wxString::Format(Utf8(model_.Order() == OverviewOrder::MostSuspiciousFirst
                                                   ? text::kOverviewMeasuringOrderFormat
                                                   : text::kOverviewMeasuringFilterFormat),
                                          suspicions_.Waiting()));
  if (measuring != measuring_->IsShown()) {
    measuring_->Show(measuring);
    measuring_->GetParent()->Layout();
  }
  grid_->ModelChanged();
}

void OverviewFrame::OnOrderOrFilter(wxCommandEvent&) {
  model_.SetOrder(kOrders[std::max(0, order_->GetSelection())]);
  model_.SetFilter(kFilters[std::max(0, filter_->GetSelection())]);
  UpdateNow();
  grid_->SetFocus();
}

// Esc closes the overview.
void OverviewFrame::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    Close();
    return;
  }
  event.Skip();
}

}  // namespace tb::ui
