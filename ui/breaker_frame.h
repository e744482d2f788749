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

#include <array>
#include <cstdint>

#include "data/contributor_uuid.h"
#include "data/nearest_table.h"
#include "data/record_table.h"
#include "sync/sync_client.h"
#include "ui/image_panel.h"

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

 private:
  // Start-up steps that read the working directory; false stops start-up.
  void LoadLastTile();
  bool LoadNearestTable();
  bool LoadRecordTable();
  bool LoadContributorUuid();
  void LoadImageAssets();
  // False (and an empty TargetImage) when the tile's image is unusable.
  bool LoadTargetImage(uint32_t tile);

  wxChoice* MakeChoice(const char* const* items, size_t count);
  // Shows image in panel with the owner protocol.
  static void ShowImage(wxImagePanel* panel, const wxImage& image);
  // True when the composite and the target are complete images of one size,
  // so that their distance is the tile's score.
  bool CanScore(unsigned sel) const;

  int assetSide_ = 0;          // common side of the tiles and masks; 0 if none
  bool targetUsable_ = false;  // TargetImage is the current tile's image
  bool startupFailed_ = false;
};
