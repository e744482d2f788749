/*
 * Keeps running totals beside the per-tile bests, so that a new best costs a subtraction and an
 * addition instead of a pass over all the tiles. The constructor replays the seed's history and
 * then counts the served table; after that Apply is the one way in, and each change goes through
 * ChangeBest. One mutex covers all the state: the public methods take it, while the private
 * helpers expect it to be held already and must not lock it again. Readers get copies, which stay
 * valid after the lock is released.
 */
#include "server/dashboard_state.h"

#include <algorithm>

namespace tb::server {

namespace {

// Adds (sign +1) or removes (sign -1) a served score from the totals.
void Count(DashboardFigures& f, uint32_t score, int sign) {
  // An empty tile counts towards nothing, so a tile's first best needs no special case: removing
  // the old score does nothing. Going from 120 to 0 leaves evaluated as it was, lowers scoreSum by
  // 120 and raises exact by one.
  if (score == EmptyScore) return;
  if (sign > 0) {
    ++f.evaluated;
    f.scoreSum += score;
    if (score == 0) ++f.exact;
  } else {
    --f.evaluated;
    f.scoreSum -= score;
    if (score == 0) --f.exact;
  }
}

HistoryPoint PointOf(const DashboardFigures& f, int64_t timeMs, uint32_t tile, uint32_t score) {
  return HistoryPoint{timeMs, tile, score, f.exact, f.evaluated, f.scoreSum};
}

}  // namespace

std::string ContributorLabel(std::string_view canonicalUuid) {
  std::string label(canonicalUuid.substr(0, 8));
  for (char& c : label)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return label;
}

DashboardState::DashboardState(const RecordTable& served, const DashboardSeed& seed) {
  for (const auto& c : seed.contributors) {
    const size_t i = ContributorIndex(c.uuid);
    contributors_[i].uploads = c.uploads;
    contributors_[i].improvements = c.accepted;
    contributors_[i].lastUploadMs = c.lastUploadMs;
    if (!figures_.updatedMs || *figures_.updatedMs < c.lastUploadMs)
      figures_.updatedMs = c.lastUploadMs;
  }
  figures_.uploads = seed.uploads;

  // The history replayed from the start: the totals after each change.
  {
    // These totals are separate from figures_, which is counted from the served table below. The
    // score last seen for each tile is kept so that it can be taken out before the next one goes
    // in; the seed's history must therefore be in time order.
    DashboardFigures running;
    std::vector<uint32_t> scores(kTileCount, EmptyScore);
    history_.reserve(seed.history.size());
    for (const auto& c : seed.history) {
      if (c.tile >= kTileCount) continue;
      Count(running, scores[c.tile], -1);
      scores[c.tile] = c.score;
      Count(running, c.score, +1);
      history_.push_back(PointOf(running, c.timeMs, c.tile, c.score));
      NoteLatest(c.tile);
    }
  }

  // The present state: the served records, with the database's holders.
  for (uint32_t t = 0; t < kTileCount; ++t) {
    tiles_[t].record = served[t];
    Count(figures_, served[t].score, +1);
  }
  for (const auto& h : seed.holders) {
    // A holder is ignored while the served table has no score for the tile, so no contributor is
    // credited with an empty tile.
    if (h.tile >= kTileCount || tiles_[h.tile].record.score == EmptyScore) continue;
    TileEntry& tile = tiles_[h.tile];
    tile.holder = int32_t(ContributorIndex(h.uuid));
    tile.sinceMs = h.sinceMs;
    Contributor& c = contributors_[size_t(tile.holder)];
    ++c.tilesHeld;
    if (tile.record.score == 0) ++c.exact;
  }
  figures_.contributors = uint32_t(contributors_.size());
}

size_t DashboardState::ContributorIndex(const std::string& uuid) {
  auto it = byUuid_.find(uuid);
  if (it != byUuid_.end()) return it->second;
  // Contributors are only ever appended, so an index stays valid for good in byUuid_ and in
  // TileEntry::holder. A reference does not, since push_back may move the vector.
  contributors_.push_back(Contributor{uuid});
  byUuid_.emplace(uuid, contributors_.size() - 1);
  return contributors_.size() - 1;
}

void DashboardState::NoteLatest(uint32_t tile) {
  auto it = std::find(latest_.begin(), latest_.end(), tile);
  // Removing the old place first keeps each tile in the list once; a tile that changes again moves
  // to the front.
  if (it != latest_.end()) latest_.erase(it);
  latest_.push_front(tile);
  if (latest_.size() > kLatestKept) latest_.pop_back();
}

void DashboardState::ChangeBest(uint32_t tile, const TileRecord& record, int32_t holder,
                                int64_t sinceMs) {
  TileEntry& t = tiles_[tile];
  // The old holder and score must be taken out before the entry is overwritten. If the same
  // contributor improves their own tile, tilesHeld drops and rises again, with no net change.
  if (t.holder >= 0) {
    Contributor& old = contributors_[size_t(t.holder)];
    --old.tilesHeld;
    if (t.record.score == 0) --old.exact;
  }
  Count(figures_, t.record.score, -1);
  t.record = record;
  t.holder = holder;
  t.sinceMs = sinceMs;
  Count(figures_, record.score, +1);
  Contributor& now = contributors_[size_t(holder)];
  ++now.tilesHeld;
  if (record.score == 0) ++now.exact;
  history_.push_back(PointOf(figures_, sinceMs, tile, record.score));
  NoteLatest(tile);
}

void DashboardState::Apply(std::span<const UploadEntry> uploads) {
  std::lock_guard lock(mutex_);
  for (const UploadEntry& u : uploads) {
    const size_t i = ContributorIndex(u.uuid);
    // The reference holds through the loop over the changes because ChangeBest never adds a
    // contributor.
    Contributor& c = contributors_[i];
    ++c.uploads;
    c.improvements += u.changes.size();
    c.lastUploadMs = std::max(c.lastUploadMs, u.receivedMs);
    ++figures_.uploads;
    if (!figures_.updatedMs || *figures_.updatedMs < u.receivedMs)
      figures_.updatedMs = u.receivedMs;
    for (const BestChange& change : u.changes)
      if (change.tile < kTileCount)
        ChangeBest(change.tile, change.record, int32_t(i), u.receivedMs);
  }
  figures_.contributors = uint32_t(contributors_.size());
  if (!uploads.empty()) ++version_;
}

uint64_t DashboardState::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

DashboardFigures DashboardState::Figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

std::vector<LeaderRow> DashboardState::Leaderboard() const {
  std::vector<LeaderRow> rows;
  {
    std::lock_guard lock(mutex_);
    rows.reserve(contributors_.size());
    for (const Contributor& c : contributors_)
      rows.push_back(LeaderRow{ContributorLabel(c.uuid), c.tilesHeld, c.improvements, c.exact,
                               c.lastUploadMs});
  }
  // Sorts the copied rows after the lock is released, so a long leaderboard does not hold up
  // Apply.
  std::sort(rows.begin(), rows.end(), [](const LeaderRow& a, const LeaderRow& b) {
    if (a.tilesHeld != b.tilesHeld) return a.tilesHeld > b.tilesHeld;
    if (a.improvements != b.improvements) return a.improvements > b.improvements;
    return a.contributor < b.contributor;
  });
  return rows;
}

std::vector<HistoryPoint> DashboardState::History(size_t points) const {
  std::lock_guard lock(mutex_);
  const size_t n = history_.size();
  if (points == 0 || n == 0) return {};
  if (n <= points) return history_;
  std::vector<HistoryPoint> out;
  out.reserve(points);
  // One point is handled apart because the spread below divides by points - 1. With 11 entries and
  // 4 points it picks 0, 3, 6 and 10; as there are more entries than points, none is picked twice.
  if (points == 1) {
    out.push_back(history_.back());
    return out;
  }
  // Indices 0 .. n-1 spread evenly; the last one is n-1 itself.
  for (size_t i = 0; i < points; ++i) out.push_back(history_[i * (n - 1) / (points - 1)]);
  return out;
}

TileBest DashboardState::ViewOf(uint32_t tile) const {
  const TileEntry& t = tiles_[tile];
  TileBest view{tile, t.record, std::nullopt, t.sinceMs};
  if (t.holder >= 0) view.holder = ContributorLabel(contributors_[size_t(t.holder)].uuid);
  return view;
}

// The number indexes the table unchecked, so the caller must pass one below kTileCount.
TileBest DashboardState::Tile(uint32_t tile) const {
  std::lock_guard lock(mutex_);
  return ViewOf(tile);
}

std::vector<TileBest> DashboardState::Worst(size_t n) const {
  std::lock_guard lock(mutex_);
  // Chosen by score, not by holder, so a scored tile without a known holder takes part too.
  std::vector<uint32_t> held;
  for (uint32_t t = 0; t < kTileCount; ++t)
    if (tiles_[t].record.score != EmptyScore) held.push_back(t);
  auto worse = [&](uint32_t a, uint32_t b) {
    const uint32_t sa = tiles_[a].record.score, sb = tiles_[b].record.score;
    return sa != sb ? sa > sb : a < b;
  };
  // Keeps the middle iterator of partial_sort inside the list when fewer than n tiles have a
  // score.
  n = std::min(n, held.size());
  std::partial_sort(held.begin(), held.begin() + ptrdiff_t(n), held.end(), worse);
  std::vector<TileBest> out;
  for (size_t i = 0; i < n; ++i) out.push_back(ViewOf(held[i]));
  return out;
}

std::vector<TileBest> DashboardState::Latest() const {
  std::lock_guard lock(mutex_);
  std::vector<TileBest> out;
  for (uint32_t t : latest_) out.push_back(ViewOf(t));
  return out;
}

}  // namespace tb::server
