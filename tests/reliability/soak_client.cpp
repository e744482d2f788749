// Load and soak client for the contest server: many concurrent clients
// upload breakdowns with true scores and download the table, through the
// tool's own exchange code, for a fixed time. Then the served table is
// compared with the table computed offline from the same accepted uploads
// (per tile the lowest score; of equal scores the earlier upload), and the
// request rate and latencies are reported.
//   reliability_soak_client --write-dataset DIR
//   reliability_soak_client --address A --dataset DIR [--clients N] [--seconds S]
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"

namespace {

using Clock = std::chrono::steady_clock;

struct UploadEvent {
  Clock::time_point sent, answered;
  std::vector<tb::reliability::TileUpload> records;
};

struct Totals {
  std::mutex mutex;
  std::vector<double> latencyMs;
  std::vector<UploadEvent> accepted;
  size_t uploads = 0, downloads = 0, failures = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Compares the served table with the offline one; prints each mismatch.
size_t CheckTable(const tb::RecordTable& served, const std::vector<UploadEvent>& events) {
  struct Candidate {
    const UploadEvent* event;
    tb::TileRecord record;
  };
  std::vector<std::vector<Candidate>> best(tb::kTileCount);
  for (const auto& e : events)
    for (const auto& u : e.records) {
      auto& b = best[u.tile];
      if (!b.empty() && u.record.score > b.front().record.score) continue;
      if (!b.empty() && u.record.score < b.front().record.score) b.clear();
      b.push_back({&e, u.record});
    }
  size_t bad = 0;
  for (uint32_t t = 0; t < tb::kTileCount; ++t) {
    const auto& b = best[t];
    if (b.empty()) {
      if (!(served[t] == tb::kEmptyRecord))
        ++bad, std::printf("tile %u: served a record nobody sent\n", t);
      continue;
    }
    // Of equal scores the earlier upload holds the tile. "Earlier" is
    // certain only for an upload answered before every other one was sent.
    const Candidate* first = nullptr;
    for (const auto& c : b) {
      bool before = true;
      for (const auto& o : b)
        if (&o != &c && !(o.record == c.record) && !(c.event->answered < o.event->sent))
          before = false;
      if (before) first = &c;
    }
    const bool among =
        std::any_of(b.begin(), b.end(), [&](const Candidate& c) { return c.record == served[t]; });
    if (!among || (first && !(served[t] == first->record))) {
      ++bad;
      std::printf("tile %u: served score %u, offline %u\n", t, served[t].score,
                  b.front().record.score);
    }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Concurrent upload/download soak of the contest server"};
  std::string address, dataset, writeDataset;
  int clients = 32, seconds = 20;
  app.add_option("--write-dataset", writeDataset, "Write the test dataset here and exit");
  app.add_option("--address", address, "Server address (port 5000)");
  app.add_option("--dataset", dataset, "The dataset the server verifies against");
  app.add_option("--clients", clients, "Concurrent clients")->check(CLI::Range(1, 1000));
  app.add_option("--seconds", seconds, "How long to drive the server")->check(CLI::Range(1, 3600));
  CLI11_PARSE(app, argc, argv);

  if (!writeDataset.empty()) {
    tb::reliability::WriteDataset(writeDataset, tb::reliability::kLastTarget);
    return 0;
  }
  if (address.empty() || dataset.empty()) {
    std::fprintf(stderr, "--address and --dataset are needed\n");
    return 2;
  }
  auto verifier = tb::server::ScoreVerifier::Load(dataset);
  if (!verifier) {
    std::fprintf(stderr, "%s\n", tb::to_string(verifier.failure()).c_str());
    return 2;
  }
  const tb::reliability::UploadWorkload workload(verifier.value(), tb::reliability::kLastTarget);

  Totals totals;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      std::mt19937 rng(unsigned(c) * 7919u + 17u);
      while (Clock::now() < end) {
        const bool upload = rng() % 5 != 0;
        UploadEvent e;
        if (upload) e.records = workload.RandomUpload(1 + rng() % 8, rng);
        e.sent = Clock::now();
        bool ok;
        if (upload) {
          ok = tb::reliability::Upload(address, uint32_t(c),
                                       tb::reliability::UploadWorkload::TableOf(e.records))
                   .ok();
        } else {
          ok = tb::reliability::Download(address).ok();
        }
        e.answered = Clock::now();
        std::lock_guard lock(totals.mutex);
        totals.latencyMs.push_back(
            std::chrono::duration<double, std::milli>(e.answered - e.sent).count());
        (upload ? totals.uploads : totals.downloads)++;
        if (!ok) ++totals.failures;
        if (ok && upload) totals.accepted.push_back(std::move(e));
      }
    });
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  auto served = tb::reliability::Download(address);
  if (!served) {
    std::printf("final download failed: %s\n", tb::to_string(served.failure()).c_str());
    return 1;
  }
  const size_t mismatches = CheckTable(served.value(), totals.accepted);
  const size_t requests = totals.uploads + totals.downloads;
  std::printf("clients %d, %.1f s: %zu requests (%zu uploads, %zu downloads), %zu failed\n",
              clients, elapsed, requests, totals.uploads, totals.downloads, totals.failures);
  std::printf("requests/s %.0f, latency p50 %.1f ms, p99 %.1f ms\n", double(requests) / elapsed,
              Percentile(totals.latencyMs, 0.50), Percentile(totals.latencyMs, 0.99));
  std::printf("final table: %s (%zu tiles differ from the offline table)\n",
              mismatches == 0 ? "matches the offline table" : "MISMATCH", mismatches);
  return mismatches == 0 && totals.failures == 0 ? 0 : 1;
}
