#include "ui/overview_command.h"

#include <wx/frame.h>

#include <filesystem>

#include "ui/ui_texts.h"

namespace tb::ui {

OverviewCommand::OverviewCommand(WindowHost& host, WindowMenu& menu) : host_(host) {
  menu.AddSeparator(WindowMenu::kGoMenu);
  menu.Add(WindowMenu::kGoMenu, text::kMenuOverview, &OverviewCommand::OnOverview, this);
}

OverviewCommand::~OverviewCommand() {
  delete overview_.get();
}

void OverviewCommand::OnOverview(wxCommandEvent&) {
  Show();
}

void OverviewCommand::Show() {
  if (!overview_) {
    ThumbnailSource source;
    source.nearest = &host_.Nearest();
    source.assets = host_.Assets();
    source.dir = std::filesystem::absolute(".");
    source.assetSide = host_.AssetSide();
    overview_ = new OverviewFrame(host_.Window(), host_.Records(), host_.Suspicions(), source,
                                  [this](uint32_t tile) {
                                    host_.ShowTile(tile);
                                    host_.Window()->Raise();
                                  });
  }
  overview_->Show();
  overview_->Raise();
  overview_->Grid()->SetFocus();
}

void OverviewCommand::RecordsChanged() {
  if (overview_) overview_->RecordsChanged();
}

void OverviewCommand::SuspicionsChanged() {
  if (overview_) overview_->RecordsChanged();
}

}  // namespace tb::ui
