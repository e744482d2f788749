// The start-up steps that read the working directory, and the target tile
// loader. Problems become messages here; the ones that make the directory
// unusable stop start-up.
#include <string>

#include "data/local_files.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"
#include "sync/server_address.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/ui_texts.h"
#include "ui/wx_image_ops.h"

namespace text = tb::ui::text;
using tb::ui::ShowMessage;
using tb::ui::Utf8;

namespace {

const std::filesystem::path kWorkingDir = ".";

// A message of its own followed by the technical detail.
void ShowProblem(const char* message, const tb::Failure& failure) {
  ShowMessage(Utf8(message) + "\n" + Utf8(tb::to_string(failure).c_str()));
}

// At most this many problem lines go into one message box.
constexpr size_t kMaxListedProblems = 12;

}  // namespace

void BreakerFrame::LoadLastTile() {
  CurrentTile = tb::LoadLastTile(kWorkingDir);
}

// Every view needs the ranking: without it there is nothing to show.
bool BreakerFrame::LoadNearestTable() {
  auto status = tb::LoadNearestTable(kWorkingDir, NearestTable);
  if (!status) ShowProblem(text::kNearestUnusable, status.failure());
  return status.ok();
}

// A missing file gives empty records; one that exists but cannot be read
// stops start-up, since empty records would be saved over the user's work.
bool BreakerFrame::LoadRecordTable() {
  auto status = tb::LoadRecordTable(kWorkingDir, RecordTable);
  if (!status) ShowProblem(text::kRecordsUnreadable, status.failure());
  return status.ok();
}

bool BreakerFrame::LoadContributorUuid() {
  auto loaded = tb::LoadContributorUuid(kWorkingDir);
  if (!loaded) {
    if (loaded.error() == tb::Error::Malformed)
      ShowMessage(Utf8(text::kUuidMalformed));
    else
      ShowProblem(text::kUuidUnusable, loaded.failure());
    return false;
  }
  ContributorUuid = loaded.value().uuid;
  if (loaded.value().created) ShowMessage(Utf8(text::kUuidCreated));
  return true;
}

bool BreakerFrame::CheckServerAddress() {
  auto address = tb::sync::LoadServerAddress(kWorkingDir);
  if (!address) ShowProblem(text::kServerAddressUnusable, address.failure());
  return address.ok();
}

// Files that fail to load or differ in size from the others are left empty
// (their panels stay blank, and a composite that needs them is not scored);
// one message lists them.
void BreakerFrame::LoadImageAssets() {
  tb::AssetReport report = tb::LoadImageAssets(kWorkingDir, CandidateImages, MaskImages);
  assetSide_ = report.side;
  assetViews_ = tb::ViewsOf(CandidateImages, MaskImages);
  if (report.problems.empty()) return;
  wxString message = Utf8(text::kAssetsIncomplete);
  for (size_t i = 0; i < report.problems.size() && i < kMaxListedProblems; ++i)
    message += "\n" + Utf8(report.problems[i].c_str());
  if (report.problems.size() > kMaxListedProblems)
    message += wxString::Format("\n... (%zu)", report.problems.size());
  ShowMessage(message);
}

// An unusable tile image leaves TargetImage empty, never the previous
// tile's picture, so that nothing is compared against a stale target.
bool BreakerFrame::LoadTargetImage(uint32_t tile) {
  auto image = tb::LoadTargetImage(kWorkingDir, tile, assetSide_);
  if (!image) {
    TargetImage = wxImage();
    ShowProblem(text::kTargetUnusable, image.failure());
    return false;
  }
  TargetImage = tb::ToWxImage(image.value());
  return true;
}
