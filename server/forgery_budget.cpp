/*
 * Keeps token buckets for addresses and uuids in one map under mutex_, refilled from the elapsed
 * time when touched rather than by a timer. Remaining() takes the smaller of a client's two
 * buckets, and Charge() draws on both.
 */
#include "server/forgery_budget.h"

#include <algorithm>
#include <cctype>

namespace tb::server {

namespace {

// Buckets kept before full ones (clients quiet for a minute) are dropped.
constexpr size_t kPruneAbove = 4096;

// Upper case makes spellings that differ only in case share a bucket; the prefix keeps uuids apart
// from addresses.
std::string UuidKey(std::string_view uuid) {
  std::string key = "u:";
  for (char c : uuid) key += char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

ForgeryBudget::Bucket& ForgeryBudget::Refilled(const std::string& key, Clock::time_point now) {
  auto [it, fresh] = buckets_.try_emplace(key);
  Bucket& b = it->second;
  if (fresh) {
    b.tokens = perMinute_;
  } else {
    // At 60 per minute, a bucket at -30 stands at -15 after 15 s.
    const double minutes = std::chrono::duration<double>(now - b.at).count() / 60.0;
    b.tokens = std::min<double>(perMinute_, b.tokens + minutes * perMinute_);
  }
  b.at = now;
  return b;
}

uint32_t ForgeryBudget::Remaining(std::string_view address, std::string_view uuid) {
  if (perMinute_ == 0) return UINT32_MAX;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // Clients that never forged have no bucket: a full allowance.
  auto tokens = [&](const std::string& key) {
    // Looked up first, so that asking never adds a bucket.
    return buckets_.count(key) ? Refilled(key, now).tokens : double(perMinute_);
  };
  const double a = tokens("a:" + std::string(address));
  const double u = uuid.empty() ? a : tokens(UuidKey(uuid));
  return uint32_t(std::max(0.0, std::min(a, u)));
}

void ForgeryBudget::Charge(std::string_view address, std::string_view uuid, uint32_t forged) {
  if (perMinute_ == 0 || forged == 0) return;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // May go below zero: the debt must refill before anything remains.
  Refilled("a:" + std::string(address), now).tokens -= forged;
  if (!uuid.empty()) Refilled(UuidKey(uuid), now).tokens -= forged;
  if (buckets_.size() > kPruneAbove) {
    // Dropping a bucket that would be full by now loses nothing, as a missing one counts as full.
    std::erase_if(buckets_, [&](const auto& kv) {
      const double minutes = std::chrono::duration<double>(now - kv.second.at).count() / 60.0;
      return kv.second.tokens + minutes * perMinute_ >= perMinute_;
    });
  }
}

}  // namespace tb::server
