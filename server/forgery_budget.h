// How many forged claims a contributor may make the server score: a
// bucket per client address and one per "Uuid", each holding up to a
// minute's allowance and refilled over the minute. Checking a forged claim
// costs a full rescoring; a client that has used up its allowance has its
// uploads refused on their head until the bucket refills, so that floods
// of forged uploads cost little, while honest uploads (which forge
// nothing) and other contributors go on as before.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tb::server {

class ForgeryBudget {
 public:
  // perMinute 0: no bound.
  explicit ForgeryBudget(uint32_t perMinute) : perMinute_(perMinute) {}

  // Forged claims the client may still make the server check now.
  uint32_t Remaining(std::string_view address, std::string_view uuid);
  void Charge(std::string_view address, std::string_view uuid, uint32_t forged);

 private:
  using Clock = std::chrono::steady_clock;
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };
  Bucket& Refilled(const std::string& key, Clock::time_point now);

  uint32_t perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tb::server
