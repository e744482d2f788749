// The main window, which is the whole program state: the tables, every
// image, the contributor identity and the controls. Its constructor runs the
// complete start-up; its handlers are the user's commands, each ending in a
// view refresh (except the save).
//
// What the window has beyond that (the status bar, the menu bar and its
// commands, the edit history, the searches, the overview, the measure of
// which breakdowns are likely wrong) lives in parts of their own, which the
// window makes at the end of its start-up and owns:
// each sees the window as a WindowHost (ui/window_host.h) and hears its news
// (a record edited, records replaced or changed, measures of a wrong
// breakdown arrived, a save's exchange ended) through the window's list of
// parts (ui/window_part.h).
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/contributor_uuid.h"
#include "data/nearest_table.h"
#include "data/record_table.h"
#include "imaging/tile_composite.h"
#include "sync/sync_client.h"
#include "ui/image_panel.h"
#include "ui/window_host.h"
#include "ui/window_part.h"

namespace tb::ui {
class BatchCommand;
class HistoryCommand;
class OverviewCommand;
class SearchCommand;
class StatusLine;
class SuspicionWatch;
class WindowMenu;
}  // namespace tb::ui

class BreakerFrame : public wxFrame, private tb::ui::WindowHost {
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
  // Runs an edit of the current record; the parts hear of it as one step
  // (an edit that could not be scored leaves the record unscored).
  void EditCurrentRecord(const std::function<void()>& edit);

  // View refresh: controls and record, layer order, images, score.
  void RefreshView(bool tileChanged);
  void RefreshCandidates();
  void RefreshComposite();
  void EstimateLayerOrder();

  // Server exchange.
  void SaveAndSync();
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

  // A save's exchange is under way (see SaveAndSync).
  bool SaveRunning() const override { return saveInProgress_; }

  // The parts, once a start-up that did not fail has made them.
  const tb::ui::HistoryCommand& History() const { return *history_; }
  tb::ui::SearchCommand& Search() const { return *search_; }
  tb::ui::BatchCommand& Batch() const { return *batch_; }
  tb::ui::OverviewCommand& Overview() const { return *overview_; }
  tb::ui::SuspicionWatch& Watch() const { return *watch_; }
  const tb::ui::TileSuspicions& Suspicions() const override { return suspicions_; }

 private:
  // What the parts see of the window.
  wxFrame* Window() override { return this; }
  wxWindow* KeyWindow() override { return KeyPanel; }
  tb::RecordTable& Records() override { return RecordTable; }
  uint32_t Tile() const override { return CurrentTile; }
  void ShowTile(uint32_t tile) override;
  void Save() override { SaveAndSync(); }
  void JumpToRandomWorst() override;
  const tb::NearestTable& Nearest() const override { return NearestTable; }
  const tb::AssetViews& Assets() const override { return assetViews_; }
  int AssetSide() const override { return assetSide_; }
  tb::ImageView Target() const override;
  void RecordEdited(uint32_t tile, const tb::TileRecord& before,
                    const tb::TileRecord& after) override;
  void RecordsReplaced(const std::vector<uint32_t>& tiles) override;
  // The status line and the views of the set follow.
  void RecordsChanged() override;
  void SuspicionsChanged() override;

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

  // Makes the parts, after the layout's controls and the images.
  void AddParts();

  bool saveInProgress_ = false;
  bool lastRefreshScored_ = false;  // the last refresh stored a score
  tb::AssetViews assetViews_;       // views of the loaded images, read-only
  int assetSide_ = 0;               // common side of the tiles and masks; 0 if none
  bool targetUsable_ = false;       // TargetImage is the current tile's image
  bool startupFailed_ = false;
  // What the parts know of how likely each breakdown is wrong; the watch
  // fills it in.
  tb::ui::TileSuspicions suspicions_;

  // The parts, and the list through which they hear the window's news (in
  // the order AddParts gives). Last: destroyed first, so that the searches'
  // workers are stopped and the overview is gone before the tables and
  // images they read go away.
  tb::ui::WindowParts parts_;
  std::unique_ptr<tb::ui::StatusLine> status_;
  std::unique_ptr<tb::ui::WindowMenu> menu_;
  std::unique_ptr<tb::ui::HistoryCommand> history_;
  std::unique_ptr<tb::ui::OverviewCommand> overview_;
  std::unique_ptr<tb::ui::SearchCommand> search_;
  std::unique_ptr<tb::ui::BatchCommand> batch_;
  std::unique_ptr<tb::ui::SuspicionWatch> watch_;
};
