/*
 * Bridges wxImage and the core's pixel code. Views borrow a wxImage's bytes without copying, so
 * they hold only while that image lives and keeps its buffer. Pixels travel back in malloc'd
 * buffers that a wxImage takes over. Functions returning a wxImage pointer give the caller an
 * object to delete, even when the image in it is invalid.
 */
#include "ui/wx_image_ops.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/pixel_kernels.h"

namespace tb {

namespace {

// A pixel buffer from the C allocator, as wxImage::Create takes over;
// null when there is no memory for it (every caller checks).
unsigned char* AllocatePixels(size_t bytes) {
  return static_cast<unsigned char*>(std::malloc(bytes));
}

// A wxImage that takes over a malloc'd buffer of w*h*3 bytes.
wxImage* AdoptBuffer(int w, int h, unsigned char* data) {
  auto* img = new wxImage;
  // False marks the data as not static: wxImage owns the buffer and releases it with free(), so
  // memory from new[] must not be passed.
  img->Create(w, h, data, false);
  return img;
}

// Lets callers pass null for an unused layer or mask, which reaches ComposePixels as an empty
// view.
ImageView OptionalView(const wxImage* image) {
  return image ? ViewOf(*image) : ImageView{};
}

}  // namespace

void EnsureImageHandlers() {
  static bool done = false;
  if (!done) {
    wxInitAllImageHandlers();
    done = true;
  }
}

ImageView ViewOf(const wxImage& image) {
  // GetData needs a valid image, so this test comes first.
  if (!image.IsOk()) return {};
  return {image.GetData(), image.GetWidth(), image.GetHeight()};
}

wxImage ToWxImage(ImageView pixels) {
  if (pixels.empty()) return wxImage();
  auto* data = AllocatePixels(pixels.bytes());
  if (!data) return wxImage();
  std::memcpy(data, pixels.rgb, pixels.bytes());
  wxImage img;
  img.Create(pixels.width, pixels.height, data, false);
  return img;
}

RgbImage FromWxImage(const wxImage& image) {
  const ImageView v = ViewOf(image);
  if (v.empty()) return {};
  RgbImage out(v.width, v.height);
  std::memcpy(out.rgb.data(), v.rgb, v.bytes());
  return out;
}

AssetReport LoadImageAssets(const std::filesystem::path& dir,
                            std::span<wxImage, kCandidateCount> candidates,
                            std::span<wxImage, kMaskCount> masks) {
  std::vector<RgbImage> c(kCandidateCount), m(kMaskCount);
  // The explicit RgbImage spans select the core loader; wxImage spans would call this same
  // overload again.
  AssetReport report = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(c),
                                       std::span<RgbImage, kMaskCount>(m));
  // Each core image is dropped once converted: at most one extra copy.
  for (size_t i = 0; i < kCandidateCount; ++i) {
    candidates[i] = ToWxImage(c[i]);
    c[i] = RgbImage();
  }
  for (size_t i = 0; i < kMaskCount; ++i) {
    masks[i] = ToWxImage(m[i]);
    m[i] = RgbImage();
  }
  return report;
}

AssetViews ViewsOf(std::span<const wxImage, kCandidateCount> candidates,
                   std::span<const wxImage, kMaskCount> masks) {
  AssetViews v;
  for (size_t c = 0; c < kCandidateCount; ++c) v.candidates[c] = ViewOf(candidates[c]);
  for (size_t m = 0; m < kMaskCount; ++m) v.masks[m] = ViewOf(masks[m]);
  return v;
}

wxImage* ComposeLayers(const wxImage& base, const wxImage* layer1, const wxImage* layer2,
                       const wxImage* layer3, const wxImage* mask1, const wxImage* mask2,
                       const wxImage* mask3) {
  RgbImage out = ComposePixels(ViewOf(base),
                               {OptionalView(layer1), OptionalView(layer2), OptionalView(layer3)},
                               {OptionalView(mask1), OptionalView(mask2), OptionalView(mask3)});
  // An empty composite becomes an invalid image here, so the returned pointer is still not null.
  return new wxImage(ToWxImage(out));
}

wxImage* MakeDifferenceMap(const wxImage& a, const wxImage& b, uint8_t t, uint32_t& score) {
  ImageView va = ViewOf(a), vb = ViewOf(b);
  if (!va.matches(vb)) {
    score = EmptyScore;
    return new wxImage;
  }
  // Matching views have equal dimensions, so one size serves the map: a 10 by 10 pair takes 10 *
  // 10 * 3 = 300 bytes.
  auto* data = AllocatePixels(va.bytes());
  // Without memory for the map the score is still exact; the map is empty.
  score = DifferencePixels(va, vb, t, data);
  if (!data) return new wxImage;
  return AdoptBuffer(va.width, va.height, data);
}

}  // namespace tb
