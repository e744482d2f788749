// The page core's functions as the worker calls them (compute-worker.js):
// plain C functions on the module's memory. The worker copies its inputs
// in with malloc and reads the answers from where these functions leave
// them, which stays valid until the next call. Every answer is made of
// 32-bit words; a function that fails returns 0 and leaves its reason in
// tb_message().
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "data/record_table.h"
#include "wasm/page_core.h"

namespace {

using tb::page::PageCore;

PageCore& Core() {
  static PageCore core;
  return core;
}

std::string gMessage;

// Files handed over as (address, length) pairs of 32-bit words; length 0
// stands for a missing file.
std::span<const uint8_t> FileAt(const uint32_t* pairs, size_t i) {
  const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(pairs[2 * i]));
  const uint32_t length = pairs[2 * i + 1];
  return length ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
}

tb::TileRows RowsAt(const uint16_t* rows) {
  return tb::TileRows(rows, tb::kTileRowEntries);
}

// Runs `fn`, which returns the answer's address or 0; a C++ exception (out
// of memory as the module's memory cannot grow) becomes a failure.
template <class Fn>
uintptr_t Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    gMessage = "out of memory";
  } catch (const std::exception& e) {
    gMessage = e.what();
  }
  return 0;
}

// The answer of render: score, scored, side, bestPermutation,
// layerOrder[4], layerQuadrant[4], slotCandidates[4], then the addresses
// of the pictures (RGBA, side x side; 0 when absent): target, composite,
// slots[4], maps[4].
struct RenderAnswer {
  tb::page::RenderResult result;
  std::array<uint32_t, 26> words{};
};
RenderAnswer gRender;

uint32_t PictureAddress(const std::vector<uint8_t>& pixels) {
  return pixels.empty() ? 0 : uint32_t(uintptr_t(pixels.data()));
}

// The answer of solve: the record's 16 bytes, improved, and the
// evaluations' low and high 32 bits.
std::array<uint32_t, 7> gSolve{};

}  // namespace

extern "C" {

// The text of the last failure, or init's problems one a line.
EMSCRIPTEN_KEEPALIVE const char* tb_message() {
  return gMessage.c_str();
}

// Makes the assets from 267 source tiles and 12 mask files (`files`: 279
// address/length pairs). Returns the assets' side (0: none loaded); the
// problems are in tb_message().
EMSCRIPTEN_KEEPALIVE int tb_init(int side, const uint32_t* files) {
  return int(Guarded([&]() -> uintptr_t {
    std::array<std::span<const uint8_t>, tb::kSourceTileCount> sources;
    std::array<std::span<const uint8_t>, tb::page::kMaskFileCount> masks;
    for (size_t s = 0; s < sources.size(); ++s) sources[s] = FileAt(files, s);
    for (size_t m = 0; m < masks.size(); ++m) masks[m] = FileAt(files, sources.size() + m);
    const tb::AssetReport report = Core().Init(side, sources, masks);
    gMessage.clear();
    for (const auto& problem : report.problems) gMessage += problem + "\n";
    return uintptr_t(report.side);
  }));
}

EMSCRIPTEN_KEEPALIVE const uint32_t* tb_render(uint32_t tile, const uint16_t* rows,
                                               const uint8_t* record, const uint8_t* target,
                                               uint32_t targetLength, uint32_t threshold) {
  return reinterpret_cast<const uint32_t*>(Guarded([&]() -> uintptr_t {
    auto r = Core().Render(tile, RowsAt(rows), tb::DecodeRecord(record), {target, targetLength},
                           uint8_t(threshold > 255 ? 255 : threshold));
    if (!r) {
      gMessage = to_string(r.failure());
      return 0;
    }
    gRender.result = std::move(r).value();
    const auto& res = gRender.result;
    auto& w = gRender.words;
    w[0] = res.score;
    w[1] = res.scored ? 1 : 0;
    w[2] = uint32_t(res.side);
    w[3] = uint32_t(res.layers.order.bestPermutation);
    for (size_t q = 0; q < 4; ++q) {
      w[4 + q] = uint32_t(res.layers.order.layerOrder[q]);
      w[8 + q] = uint32_t(res.layers.order.layerQuadrant[q]);
      w[12 + q] = res.layers.slotCandidates[q];
      w[18 + q] = PictureAddress(res.slots[q]);
      w[22 + q] = PictureAddress(res.maps[q]);
    }
    w[16] = PictureAddress(res.target);
    w[17] = PictureAddress(res.composite);
    return uintptr_t(w.data());
  }));
}

// keep: 0 nothing, 1 the layer count, 2 the layer count and masks.
EMSCRIPTEN_KEEPALIVE const uint32_t* tb_solve(uint32_t tile, const uint16_t* rows,
                                              const uint8_t* record, const uint8_t* target,
                                              uint32_t targetLength, uint32_t effort,
                                              uint32_t seedLow, uint32_t seedHigh, uint32_t keep) {
  return reinterpret_cast<const uint32_t*>(Guarded([&]() -> uintptr_t {
    const tb::solver::Keep kept = keep == 1   ? tb::solver::Keep::Layers
                                  : keep == 2 ? tb::solver::Keep::Masks
                                              : tb::solver::Keep::Nothing;
    auto r = Core().Solve(tile, RowsAt(rows), tb::DecodeRecord(record), {target, targetLength},
                          effort, uint64_t(seedHigh) << 32 | seedLow, kept);
    if (!r) {
      gMessage = to_string(r.failure());
      return 0;
    }
    tb::EncodeRecord(r.value().record, reinterpret_cast<uint8_t*>(gSolve.data()));
    gSolve[4] = r.value().improved ? 1 : 0;
    gSolve[5] = uint32_t(r.value().evaluations);
    gSolve[6] = uint32_t(r.value().evaluations >> 32);
    return uintptr_t(gSolve.data());
  }));
}

// Ranks `count` tiles from `first` (`targets`: address/length pairs) into
// `out` (count x 4 x 1068 entries). Returns 1, or 0 on failure.
EMSCRIPTEN_KEEPALIVE int tb_rank(uint32_t first, uint32_t count, const uint32_t* targets,
                                 uint16_t* out) {
  return int(Guarded([&]() -> uintptr_t {
    std::vector<std::span<const uint8_t>> pngs(count);
    for (size_t i = 0; i < count; ++i) pngs[i] = FileAt(targets, i);
    auto s = Core().Rank(first, pngs, {out, size_t(count) * tb::kTileRowEntries});
    if (!s) {
      gMessage = to_string(s.failure());
      return 0;
    }
    return 1;
  }));
}

}  // extern "C"
