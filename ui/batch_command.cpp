#include "ui/batch_command.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "data/local_files.h"
#include "imaging/image_assets.h"
#include "ui/batch_dialog.h"
#include "ui/batch_results.h"
#include "ui/message.h"
#include "ui/ui_texts.h"

namespace tb::ui {

namespace {

constexpr int kSaveMilliseconds = 30 * 1000;
constexpr auto kReportEvery = std::chrono::milliseconds(250);

}  // namespace

BatchCommand::BatchCommand(WindowHost& host, WindowMenu& menu, StatusLine& status)
    : host_(host), status_(status) {
  item_ = menu.Add(WindowMenu::kBreakdownMenu, text::kMenuBatch, &BatchCommand::OnCommand, this);
  saveTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, &BatchCommand::OnSaveTimer, this, saveTimer_.GetId());
}

BatchCommand::~BatchCommand() {
  saveTimer_.Stop();
  batch_.Cancel();
  batch_.Join();
}

void BatchCommand::OnCommand(wxCommandEvent&) {
  if (Running()) {
    Stop();
  } else {
    BatchDialog dialog(host_.Window(), host_.Records(), request_);
    if (dialog.ShowModal() == wxID_OK) {
      request_ = dialog.Request();
      Start(dialog.Tiles(), request_.effort);
    }
  }
  host_.KeyWindow()->SetFocus();
}

void BatchCommand::ShowStatus(const std::string& line) {
  status_.Show(kBatchField, line);
}

bool BatchCommand::Start(std::vector<uint32_t> tiles, uint32_t effort) {
  if (batch_.Busy() || ended_) return false;
  if (tiles.empty()) {
    ShowStatus(text::kBatchNothingChosen);
    return false;
  }
  BatchSearch::Run run;
  run.nearest = &host_.Nearest();
  run.assets = host_.Assets();
  run.target = [dir = std::filesystem::absolute("."), side = host_.AssetSide()](uint32_t t) {
    return LoadTargetImage(dir, t, side);
  };
  run.tiles = std::move(tiles);
  run.starts = std::make_unique<RecordTable>(host_.Records());
  run.options.effort = effort;
  run.options.threads = Threads;
  // The window and the display it draws on come before the workers.
  run.options.background = true;
  run.options.reportEvery = kReportEvery;
  // The workers and the driver only pass their news on to this thread.
  run.options.finished = [this](const solver::TileOutcome& out) {
    CallAfter(&BatchCommand::OnTile, out);
  };
  run.options.progress = [this](const ProgressReport& p) {
    CallAfter(&BatchCommand::OnProgress, p.done);
  };
  run.ended = [this] { CallAfter(&BatchCommand::OnEnded); };

  progress_ = {};
  progress_.total = run.tiles.size();
  began_ = std::chrono::steady_clock::now();
  dirty_ = false;
  saveDue_ = false;
  if (!batch_.Start(std::move(run))) return false;
  item_->SetItemLabel(Utf8(text::kMenuBatchStop));
  saveTimer_.Start(kSaveMilliseconds);
  ShowProgress();
  return true;
}

void BatchCommand::Stop() {
  if (!batch_.Busy() || batch_.StopRequested()) return;
  batch_.Stop();
  ShowStatus(text::kBatchStopping);
}

void BatchCommand::ShowProgress() {
  progress_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  if (batch_.StopRequested())
    ShowStatus(text::kBatchStopping);
  else
    ShowStatus(BatchProgressText(progress_));
}

// The finished tiles are applied with the progress, a few times a second:
// one refresh of the status bar (and of the overview) for many tiles.
void BatchCommand::OnProgress(size_t done) {
  progress_.done = std::max(progress_.done, done);
  // ExchangeEnded applies them when the exchange has ended.
  if (!host_.SaveRunning()) ApplyResults();
  if (batch_.Busy() && !ended_) ShowProgress();
}

void BatchCommand::OnTile(solver::TileOutcome out) {
  pending_.push_back(std::move(out));
}

void BatchCommand::ApplyResults() {
  if (pending_.empty()) return;
  const std::vector<uint32_t> replaced = ApplyOutcomes(pending_, host_.Records(), progress_);
  pending_.clear();
  if (!replaced.empty()) {
    dirty_ = true;
    // As after a merge: what was known of the replaced records is gone.
    host_.RecordsReplaced(replaced);
  }
  if (std::find(replaced.begin(), replaced.end(), host_.Tile()) != replaced.end())
    host_.ShowTile(host_.Tile());
  else
    host_.RecordsChanged();
}

void BatchCommand::SaveWork(bool final) {
  saveDue_ = false;
  if (!dirty_) return;
  auto saved = SaveRecordTable(".", host_.Records());
  if (saved) {
    dirty_ = false;
    return;
  }
  ShowStatus(std::string(text::kBatchSaveFailed) + ": " + to_string(saved.failure()));
  if (final) ShowMessage(Utf8(text::kSaveFailed) + "\n" + Utf8(to_string(saved.failure()).c_str()));
}

void BatchCommand::OnSaveTimer(wxTimerEvent&) {
  if (host_.SaveRunning())
    saveDue_ = true;  // ExchangeEnded saves when the exchange has ended
  else
    SaveWork(false);
}

void BatchCommand::OnEnded() {
  batch_.Join();
  ended_ = true;
  // The run has handed over every tile; a save's exchange in progress
  // finishes the run once it has ended.
  if (!host_.SaveRunning()) Finish();
}

// What the run finished and the save that fell due during the exchange
// were held back until now.
void BatchCommand::ExchangeEnded() {
  ApplyResults();
  if (saveDue_) SaveWork(false);
  Finish();
}

void BatchCommand::Finish() {
  if (!ended_) return;
  ApplyResults();
  saveTimer_.Stop();
  const bool stopped = batch_.StopRequested();
  ended_ = false;
  progress_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  item_->SetItemLabel(Utf8(text::kMenuBatch));
  ShowStatus(BatchEndText(progress_, stopped));
  SaveWork(true);
}

}  // namespace tb::ui
