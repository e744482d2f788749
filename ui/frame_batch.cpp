// "Подобрать для всех…": the search of many tiles on a pool of workers
// while the window goes on working. A tile's result replaces its record
// only when it is strictly better than the record at the moment it is
// applied (the user may have edited the tile, a download may have merged
// it), never during a save's exchange. The run's work is saved to
// "./breaked.bin" every 30 s and at its end, never during an exchange.
#include <wx/menu.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "data/local_files.h"
#include "imaging/image_assets.h"
#include "ui/batch_dialog.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/status_line.h"
#include "ui/ui_texts.h"

namespace text = tb::ui::text;
using tb::ui::Utf8;

namespace {

constexpr int kBatchSaveMilliseconds = 30 * 1000;
constexpr auto kBatchReportEvery = std::chrono::milliseconds(250);

}  // namespace

void BreakerFrame::OnBatchSearch(wxCommandEvent&) {
  if (BatchRunning()) {
    StopBatch();
  } else {
    tb::ui::BatchDialog dialog(this, RecordTable, batchRequest_);
    if (dialog.ShowModal() == wxID_OK) {
      batchRequest_ = dialog.Request();
      StartBatch(dialog.Tiles(), batchRequest_.effort);
    }
  }
  KeyPanel->SetFocus();
}

void BreakerFrame::SetBatchStatus(const std::string& line) {
  status_->Show(tb::ui::kBatchField, line);
}

bool BreakerFrame::StartBatch(std::vector<uint32_t> tiles, uint32_t effort) {
  if (batch_.Busy() || batchEnded_) return false;
  if (tiles.empty()) {
    SetBatchStatus(text::kBatchNothingChosen);
    return false;
  }
  tb::ui::BatchSearch::Run run;
  run.nearest = &NearestTable;
  run.assets = assetViews_;
  run.target = [dir = std::filesystem::absolute("."), side = assetSide_](uint32_t t) {
    return tb::LoadTargetImage(dir, t, side);
  };
  run.tiles = std::move(tiles);
  run.starts = std::make_unique<tb::RecordTable>(RecordTable);
  run.options.effort = effort;
  run.options.threads = BatchThreads;
  // The window and the display it draws on come before the workers.
  run.options.background = true;
  run.options.reportEvery = kBatchReportEvery;
  // The workers and the driver only pass their news on to this thread.
  run.options.finished = [this](const tb::solver::TileOutcome& out) {
    CallAfter(&BreakerFrame::OnBatchTile, out);
  };
  run.options.progress = [this](const tb::ProgressReport& p) {
    CallAfter(&BreakerFrame::OnBatchProgress, p.done);
  };
  run.ended = [this] { CallAfter(&BreakerFrame::OnBatchEnded); };

  batchProgress_ = {};
  batchProgress_.total = run.tiles.size();
  batchBegan_ = std::chrono::steady_clock::now();
  batchDirty_ = false;
  batchSaveDue_ = false;
  if (!batch_.Start(std::move(run))) return false;
  batchItem_->SetItemLabel(Utf8(text::kMenuBatchStop));
  batchSaveTimer_.Start(kBatchSaveMilliseconds);
  ShowBatchProgress();
  return true;
}

void BreakerFrame::StopBatch() {
  if (!batch_.Busy() || batch_.StopRequested()) return;
  batch_.Stop();
  SetBatchStatus(text::kBatchStopping);
}

void BreakerFrame::ShowBatchProgress() {
  batchProgress_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - batchBegan_).count();
  if (batch_.StopRequested())
    SetBatchStatus(text::kBatchStopping);
  else
    SetBatchStatus(tb::ui::BatchProgressText(batchProgress_));
}

// The finished tiles are applied with the progress, a few times a second:
// one refresh of the status bar (and of the overview) for many tiles.
void BreakerFrame::OnBatchProgress(size_t done) {
  batchProgress_.done = std::max(batchProgress_.done, done);
  // SaveAndSync applies them when its exchange has ended.
  if (!saveInProgress_) ApplyBatchResults();
  if (batch_.Busy() && !batchEnded_) ShowBatchProgress();
}

void BreakerFrame::OnBatchTile(tb::solver::TileOutcome out) {
  batchPending_.push_back(std::move(out));
}

void BreakerFrame::ApplyBatchResults() {
  if (batchPending_.empty()) return;
  bool currentReplaced = false;
  std::vector<uint32_t> replaced;
  for (const tb::solver::TileOutcome& out : batchPending_) {
    if (out.unreadable) continue;
    tb::TileRecord& record = RecordTable[out.tile];
    if (out.result.record.score < record.score) {
      record = out.result.record;
      replaced.push_back(out.tile);
      ++batchProgress_.improved;
      batchDirty_ = true;
      currentReplaced = currentReplaced || out.tile == CurrentTile;
    }
    if (record.score == 0) ++batchProgress_.exact;
  }
  batchPending_.clear();
  // As after a merge: what was known of the replaced records is gone.
  RecordsReplaced(replaced);
  if (currentReplaced)
    RefreshView(true);
  else
    RecordsChanged();
}

void BreakerFrame::SaveBatchWork(bool final) {
  batchSaveDue_ = false;
  if (!batchDirty_) return;
  auto saved = tb::SaveRecordTable(".", RecordTable);
  if (saved) {
    batchDirty_ = false;
    return;
  }
  SetBatchStatus(std::string(text::kBatchSaveFailed) + ": " + tb::to_string(saved.failure()));
  if (final)
    tb::ui::ShowMessage(Utf8(text::kSaveFailed) + "\n" +
                        Utf8(tb::to_string(saved.failure()).c_str()));
}

void BreakerFrame::OnBatchSaveTimer(wxTimerEvent&) {
  if (saveInProgress_)
    batchSaveDue_ = true;  // SaveAndSync saves when its exchange has ended
  else
    SaveBatchWork(false);
}

void BreakerFrame::OnBatchEnded() {
  batch_.Join();
  batchEnded_ = true;
  // The run has handed over every tile; a save's exchange in progress
  // finishes the run once it has ended.
  if (!saveInProgress_) FinishBatch();
}

void BreakerFrame::FinishBatch() {
  if (!batchEnded_) return;
  ApplyBatchResults();
  batchSaveTimer_.Stop();
  const bool stopped = batch_.StopRequested();
  batchEnded_ = false;
  batchProgress_.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - batchBegan_).count();
  batchItem_->SetItemLabel(Utf8(text::kMenuBatch));
  SetBatchStatus(tb::ui::BatchEndText(batchProgress_, stopped));
  SaveBatchWork(true);
}
