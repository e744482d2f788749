// The main window, which is the whole program state: the tables, every
// image, the contributor identity and the controls. Its constructor runs the
// complete start-up; its handlers are the user's commands, each ending in a
// view refresh (except the save).
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/contributor_uuid.h"
#include "data/nearest_table.h"
#include "data/record_table.h"
#include "solver/solve_run.h"
#include "solver/solver.h"
#include "sync/sync_client.h"
#include "ui/batch_choice.h"
#include "ui/batch_search.h"
#include "ui/edit_history.h"
#include "ui/image_panel.h"
#include "ui/overview_frame.h"
#include "ui/tile_search.h"

class BreakerFrame : public wxFrame {
 public:
  // The three choices that edit one mask of the current record.
  struct MaskChoiceTriple {
    wxChoice* ShapeChoice = nullptr;
    wxChoice* SetChoice = nullptr;
    wxChoice* RotationChoice = nullptr;
  };

  // Runs the start-up. When the working directory cannot be used (no
  // usable ranking, an unreadable record file, no usable identity) it shows
  // why and stops before the server exchange; StartupFailed() then tells
  // the application to end.
  BreakerFrame();
  ~BreakerFrame() override;

  bool StartupFailed() const { return startupFailed_; }

  // The record of the current tile.
  tb::TileRecord& CurrentRecord() { return RecordTable[CurrentTile]; }

  // Commands (attached to the controls at start-up).
  void OnNextTile(wxCommandEvent& event);
  void OnPrevTile(wxCommandEvent& event);
  template <unsigned Slot>
  void OnNextRank(wxCommandEvent& event);
  template <unsigned Slot>
  void OnPrevRank(wxCommandEvent& event);
  void OnControlChanged(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void PickRandomWorst(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void StepLayerRank(int slot, bool up);

  // View refresh: controls and record, layer order, images, score.
  void RefreshView(bool tileChanged);
  void RefreshCandidates();
  void RefreshComposite();
  void EstimateLayerOrder();

  // Server exchange.
  void SaveAndSync();
  void SaveFilesAndExchange();
  void UploadRecords();
  void DownloadAndMerge(tb::sync::WaitMode mode);

  // State, in this order. Public: the handlers, the refresh and the tests
  // all work on it directly.
  uint32_t CurrentTile = tb::kDefaultTile;
  std::array<wxImagePanel*, 4> CandidatePanels{};
  std::array<wxImagePanel*, 4> DifferencePanels{};
  wxImagePanel* TargetPanel = nullptr;
  wxImagePanel* CompositePanel = nullptr;
  wxImage CandidateImages[tb::kCandidateCount];
  std::array<wxImage, 4> DifferenceMaps;
  wxImage TargetImage;
  wxImage CompositeImage;
  wxImage MaskImages[tb::kMaskCount];
  tb::NearestTable NearestTable;
  wxButton* NextTileButton = nullptr;
  wxButton* PrevTileButton = nullptr;
  std::array<wxButton*, 4> NextRankButtons{};
  std::array<wxButton*, 4> PrevRankButtons{};
  tb::RecordTable RecordTable{};
  std::array<MaskChoiceTriple, 3> MaskChoices{};
  wxChoice* LayerCountChoice = nullptr;
  wxStaticText* TileIdLabel = nullptr;
  wxSlider* ThresholdSlider = nullptr;
  std::array<int32_t, 4> LayerOrder{};
  std::array<int32_t, 4> LayerQuadrant{};
  int32_t BestPermutation = 0;
  wxPanel* KeyPanel = nullptr;
  std::array<wxStaticText*, 4> LayerLabels{};
  tb::ContributorUuid ContributorUuid;

  // Beyond the state above: the menu bar's commands, the edit history, the
  // status bar and the background breakdown search.
  void OnGoToTile(wxCommandEvent& event);
  void OnNextUnexplained(wxCommandEvent& event);
  void OnPrevUnexplained(wxCommandEvent& event);
  void OnUndo(wxCommandEvent& event);
  void OnRedo(wxCommandEvent& event);
  void OnSearch(wxCommandEvent& event);
  // The search that keeps the current record's layer count (and masks).
  void OnSearchKeepLayers(wxCommandEvent& event);
  void OnSearchKeepMasks(wxCommandEvent& event);
  void OnShowKeys(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void GoToTile(uint32_t tile);
  // Runs an edit of the current record and keeps it as an undoable step.
  void EditCurrentRecord(const std::function<void()>& edit);
  // Puts a record in place as the history asks, shows its tile, refreshes.
  void RestoreRecord(uint32_t tile, const tb::TileRecord& record);
  void RefreshStatusBar();
  // Records may have changed (an edit, a search's result, a merge): the
  // status bar and the views of the set follow.
  void RecordsChanged();

  // Starts the search of the current tile, keeping `keep` of its record,
  // or stops the running one.
  void StartOrStopSearch(tb::solver::Keep keep = tb::solver::Keep::Nothing);
  bool SearchRunning() const { return search_.Busy(); }
  bool SaveRunning() const { return saveInProgress_; }

  using SearchFunction = std::function<tb::solver::SolveResult(
      const tb::NearestTable&, const tb::AssetViews&, tb::ImageView, uint32_t,
      const tb::TileRecord&, const tb::solver::SolveOptions&)>;
  // The search the command runs; tests may put a stand-in here.
  SearchFunction Search = [](const tb::NearestTable& nearest, const tb::AssetViews& assets,
                             tb::ImageView target, uint32_t tile, const tb::TileRecord& start,
                             const tb::solver::SolveOptions& options) {
    return tb::solver::SolveTile(nearest, assets, target, tile, start, options);
  };
  tb::ui::EditHistory History;

  // "Подобрать для всех…": the dialog, then the run; again, a stop.
  void OnBatchSearch(wxCommandEvent& event);
  // Starts searching `tiles` (false when a run is under way or there is no
  // tile); finishing the tiles in hand and stopping.
  bool StartBatch(std::vector<uint32_t> tiles, uint32_t effort);
  void StopBatch();
  bool BatchRunning() const { return batch_.Busy() || batchEnded_; }
  const tb::ui::BatchProgress& BatchProgress() const { return batchProgress_; }
  // Worker threads of the run (0: one per core); tests may set it.
  unsigned BatchThreads = 0;

  // "Обзор тайлов": opens the overview, or brings the open one forward.
  void OnOverview(wxCommandEvent& event);
  void ShowOverview();
  // The open overview, or null.
  tb::ui::OverviewFrame* Overview() const { return overview_.get(); }

 private:
  // Start-up steps that read the working directory; false stops start-up.
  void LoadLastTile();
  bool LoadNearestTable();
  bool LoadRecordTable();
  bool LoadContributorUuid();
  // A "server.txt" that holds no address stops start-up.
  bool CheckServerAddress();
  void LoadImageAssets();
  // False (and an empty TargetImage) when the tile's image is unusable.
  bool LoadTargetImage(uint32_t tile);

  wxChoice* MakeChoice(const char* const* items, size_t count);
  // Shows image in panel with the owner protocol.
  static void ShowImage(wxImagePanel* panel, const wxImage& image);
  // True when the composite and the target are complete images of one size,
  // so that their distance is the tile's score.
  bool CanScore(const tb::TileLayers& layers) const;

  void BuildMenuBar();
  void BuildStatusBar();
  // The worker's news, on the GUI thread.
  void OnSearchFinished();
  // Applies a finished search's result (held back while a save runs).
  void ApplySearchResult();

  // The run's news, on the GUI thread.
  void OnBatchTile(tb::solver::TileOutcome out);
  void OnBatchProgress(size_t done);
  void OnBatchEnded();
  // Applies the finished tiles (held back while a save runs).
  void ApplyBatchResults();
  // Ends the run once it has ended and no exchange is under way.
  void FinishBatch();
  // Saves "./breaked.bin" when the run has replaced records since the last
  // save; a failed final save is shown as a message.
  void SaveBatchWork(bool final);
  void OnBatchSaveTimer(wxTimerEvent& event);
  void ShowBatchProgress();
  void SetBatchStatus(const std::string& line);

  bool saveInProgress_ = false;
  struct FinishedSearch {
    uint32_t tile = 0;
    tb::solver::SolveResult result;
  };
  std::optional<FinishedSearch> pendingSearch_;
  uint32_t searchTile_ = 0;

  bool lastRefreshScored_ = false;  // the last refresh stored a score
  tb::AssetViews assetViews_;       // views of the loaded images, read-only
  int assetSide_ = 0;               // common side of the tiles and masks; 0 if none
  bool targetUsable_ = false;       // TargetImage is the current tile's image
  bool startupFailed_ = false;

  std::vector<tb::solver::TileOutcome> batchPending_;  // waiting for an exchange to end
  tb::ui::BatchProgress batchProgress_;
  std::chrono::steady_clock::time_point batchBegan_;
  bool batchEnded_ = false;    // the run has ended; an exchange holds up its end
  bool batchDirty_ = false;    // records replaced since the run's last save
  bool batchSaveDue_ = false;  // a save fell due during an exchange
  wxTimer batchSaveTimer_;
  wxMenuItem* batchItem_ = nullptr;
  tb::ui::BatchRequest batchRequest_;  // the dialog's last choice

  // A window of its own; null once it is closed.
  wxWeakRef<tb::ui::OverviewFrame> overview_;

  // Last: destroyed first, so the workers are stopped before the tables and
  // images they read go away.
  tb::ui::TileSearch search_;
  tb::ui::BatchSearch batch_;
};
