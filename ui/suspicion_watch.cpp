#include "ui/suspicion_watch.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "imaging/image_assets.h"

namespace tb::ui {

SuspicionWatch::SuspicionWatch(WindowHost& host, TileSuspicions& known, unsigned threads)
    : host_(host), known_(known) {
  SuspicionScan::Source source;
  source.nearest = &host_.Nearest();
  source.assets = host_.Assets();
  source.target = [dir = std::filesystem::absolute("."), side = host_.AssetSide()](uint32_t t) {
    return LoadTargetImage(dir, t, side);
  };
  scan_ = std::make_unique<SuspicionScan>(std::move(source), threads,
                                          [this] { CallAfter(&SuspicionWatch::OnReady); });
  AskChanged(false);
}

SuspicionWatch::~SuspicionWatch() = default;

void SuspicionWatch::AskChanged(bool first) {
  const RecordTable& table = host_.Records();
  const std::vector<uint32_t> changed = known_.Ask(table);
  std::vector<std::pair<uint32_t, TileRecord>> jobs;
  jobs.reserve(changed.size());
  for (uint32_t t : changed) jobs.emplace_back(t, table[t]);
  scan_->Ask(jobs, first);
}

// Called on every change of the records, most of which leave them as they
// were; a tile goes to the workers only when its record differs from the
// one last sent. The tiles a person just changed go ahead of a backlog.
void SuspicionWatch::RecordsChanged() {
  AskChanged(true);
}

void SuspicionWatch::OnReady() {
  bool changed = false;
  for (const SuspicionScan::Verdict& v : scan_->Take())
    changed = known_.Answer(v.tile, v.record, v.suspicion) || changed;
  if (changed) host_.SuspicionsChanged();
}

void SuspicionWatch::WaitForMeasures() {
  scan_->WaitIdle();
  OnReady();
}

}  // namespace tb::ui
