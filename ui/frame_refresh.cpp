// The view refresh: the one path that brings the controls, the current
// record and the pictures into line after every change.
#include <cstdio>

#include "data/nearest_table.h"
#include "imaging/image_view.h"
#include "imaging/layer_order.h"
#include "imaging/tile_composite.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/ui_texts.h"
#include "ui/view_images.h"
#include "ui/wx_image_ops.h"

namespace {

// A selection read back from a choice; none reads as item 0.
unsigned SelectionOf(const wxChoice* choice) {
  const int s = choice->GetSelection();
  return s < 0 ? 0u : unsigned(s);
}

}  // namespace

void BreakerFrame::ShowImage(wxImagePanel* panel, const wxImage& image) {
  panel->ShowImage(&image);
}

void BreakerFrame::RefreshView(bool tileChanged) {
  const uint32_t t = CurrentTile;
  tb::TileRecord& record = RecordTable[t];

  if (tileChanged) {
    targetUsable_ = LoadTargetImage(t);
    char label[32];
    std::snprintf(label, sizeof label, tb::ui::text::kTileIdFormat, t);
    TileIdLabel->SetLabel(label);
  }
  ShowImage(TargetPanel, TargetImage);

  NextTileButton->Enable(t != tb::kLastTile);
  PrevTileButton->Enable(t != 0);

  if (tileChanged) {
    // Selecting from code sends no change events, so no refresh re-enters.
    // Stored values beyond the items' ranges are shown as item 0.
    LayerCountChoice->SetSelection(int(record.layerCountIndex()));
    for (size_t k = 0; k < 3; ++k) {
      const tb::MaskDescriptor m = record.masks[k];
      MaskChoices[k].ShapeChoice->SetSelection(int(m.usableShape()));
      MaskChoices[k].SetChoice->SetSelection(int(m.setVariant()));
      MaskChoices[k].RotationChoice->SetSelection(int(m.rotation()));
    }
  } else {
    record.setLayerCountIndex(SelectionOf(LayerCountChoice));
    for (size_t k = 0; k < 3; ++k) {
      tb::MaskDescriptor& m = record.masks[k];
      m.setShape(SelectionOf(MaskChoices[k].ShapeChoice));
      m.setSetVariant(SelectionOf(MaskChoices[k].SetChoice));
      m.setRotation(SelectionOf(MaskChoices[k].RotationChoice));
    }
  }

  EstimateLayerOrder();
  if (!tileChanged) record.setPermutationIndex(unsigned(BestPermutation));

  RefreshCandidates();
  KeyPanel->SetFocus();
  RecordsChanged();
}

void BreakerFrame::EstimateLayerOrder() {
  const unsigned sel = SelectionOf(LayerCountChoice);
  const tb::LayerOrderResult r = tb::EstimateLayerOrder(sel, CurrentRecord().masks);
  LayerOrder = r.layerOrder;
  LayerQuadrant = r.layerQuadrant;
  BestPermutation = r.bestPermutation;
  // A slot's panels are shown exactly when a layer in use takes that slot.
  for (size_t q = 0; q < 4; ++q) {
    const bool used = LayerOrder[q] >= 0;
    DifferencePanels[q]->SetImageVisible(used);
    CandidatePanels[q]->SetImageVisible(used);
  }
  for (size_t layer = 0; layer < 4; ++layer)
    LayerLabels[layer]->SetLabel(wxString::FromUTF8(tb::QuadrantName(LayerQuadrant[layer])));
}

// Which candidate and mask each layer uses comes from the core's one
// resolver, as for every other score of the system; the window only turns it
// into pictures.
void BreakerFrame::RefreshCandidates() {
  const tb::TileRecord& record = CurrentRecord();
  const tb::TileLayers layers = tb::ResolveTileLayers(NearestTable, CurrentTile, record);
  for (unsigned q = 0; q < 4; ++q) {
    const uint16_t r = record.usableRank(q);
    ShowImage(CandidatePanels[q], CandidateImages[layers.slotCandidates[q]]);
    NextRankButtons[q]->Enable(r != tb::kLastRank);
    PrevRankButtons[q]->Enable(r != 0);
  }
  RefreshComposite();
}

bool BreakerFrame::CanScore(const tb::TileLayers& layers) const {
  if (!targetUsable_) return false;
  const tb::ImageView target = tb::ViewOf(TargetImage);
  // Every layer in use and its mask must be there: a composite that lacks
  // one would be scored as something the record does not describe.
  return tb::TileAssetsPresent(layers, assetViews_) &&
         assetViews_.candidates[tb::LayerCandidate(layers, 0)].matches(target) &&
         tb::ViewOf(CompositeImage).matches(target);
}

void BreakerFrame::RefreshComposite() {
  tb::TileRecord& record = CurrentRecord();
  const tb::TileLayers layers = tb::ResolveTileLayers(NearestTable, CurrentTile, record);
  const unsigned sel = layers.sel;

  // Layer L takes the candidate of slot LayerQuadrant[L]; mask k blends
  // layer k + 1 in.
  tb::ui::ViewInputs in;
  in.target = &TargetImage;
  for (unsigned q = 0; q < 4; ++q) in.slots[q] = &CandidateImages[layers.slotCandidates[q]];
  for (unsigned layer = 0; layer <= sel; ++layer)
    in.layers[layer] = &CandidateImages[tb::LayerCandidate(layers, layer)];
  for (unsigned k = 0; k < sel; ++k) in.masks[k] = &MaskImages[layers.maskIndices[k]];
  in.threshold = static_cast<uint8_t>(ThresholdSlider->GetValue());
  const uint32_t score = tb::ui::BuildViewImages(in, DifferenceMaps, CompositeImage);

  for (unsigned k = 0; k < 3; ++k) {
    const bool inUse = k < sel;
    MaskChoices[k].ShapeChoice->Enable(inUse);
    MaskChoices[k].SetChoice->Enable(inUse);
    MaskChoices[k].RotationChoice->Enable(inUse);
  }
  ShowImage(CompositePanel, CompositeImage);
  // The score is stored only when it measures this record against this
  // tile's own image; otherwise the record keeps the score it had (an edit
  // then marks it unscored, see EditCurrentRecord).
  lastRefreshScored_ = CanScore(layers);
  if (lastRefreshScored_) record.score = score;
  for (unsigned q = 0; q < 4; ++q) ShowImage(DifferencePanels[q], DifferenceMaps[q]);
}
