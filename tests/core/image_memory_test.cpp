// The image functions when the C allocator has no memory for a result: an
// empty image, never a write through a null buffer. Each case runs in a
// child process whose address space is capped just above what it holds.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "data/tile_record.h"
#include "imaging/pixel_kernels.h"
#include "imaging/wx_image_ops.h"

namespace tb {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCapWorks = false;  // the sanitizer reserves terabytes up front
#else
constexpr bool kAddressSpaceCapWorks = true;
#endif

// Runs `body` in a child that cannot grow its address space by more than
// a few megabytes: less than one result image. The child's exit status
// is body's result; -1 when it died of a signal.
int WithoutMemory(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) ::_exit(100);
    rlim_t cap = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (4u << 20);
    rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImageMemory, FailedAllocationGivesAnEmptyImage) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << "address space cap has no effect under ASan";
  // 2048 x 2048 RGB: 12 MiB per result, three times the child's headroom.
  const int side = 2048;
  RgbImage pixels(side, side);
  for (size_t i = 0; i < pixels.rgb.size(); ++i) pixels.rgb[i] = uint8_t(i * 7);
  const wxImage a = ToWxImage(pixels);
  RgbImage other = pixels;
  other.rgb[5] ^= 0xFF;
  const wxImage b = ToWxImage(other);
  ASSERT_TRUE(a.IsOk() && b.IsOk());
  const uint32_t expected = ScorePixels(ViewOf(a), ViewOf(b));

  EXPECT_EQ(WithoutMemory([&] { return ToWxImage(pixels).IsOk() ? 1 : 0; }), 0);
  EXPECT_EQ(WithoutMemory([&] {
              uint32_t score = 0;
              wxImage* map = MakeDifferenceMap(a, b, 255, score);
              const int r = map->IsOk() ? 1 : score != expected ? 2 : 0;
              delete map;
              return r;
            }),
            0)
      << "an empty map, and still the exact score";
  EXPECT_EQ(WithoutMemory([&] {
              wxImage dst = a;
              InvertImage(dst, b);
              return dst.IsOk() ? 1 : 0;
            }),
            0);
  // The same calls with memory to spare do give their images.
  EXPECT_EQ(WithoutMemory([] { return ToWxImage(RgbImage(4, 4)).IsOk() ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace tb

#endif  // !_WIN32
