#include "imaging/wx_image_ops.h"

#include <cstdlib>
#include <cstring>

#include "data/tile_record.h"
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
  img->Create(w, h, data, false);
  return img;
}

ImageView OptionalView(const wxImage* image) {
  return image ? ViewOf(*image) : ImageView{};
}

}  // namespace

ImageView ViewOf(const wxImage& image) {
  if (!image.IsOk()) return {};
  return {image.GetData(), image.GetWidth(), image.GetHeight()};
}

wxImage ToWxImage(const RgbImage& pixels) {
  if (pixels.empty()) return wxImage();
  auto* data = AllocatePixels(pixels.rgb.size());
  if (!data) return wxImage();
  std::memcpy(data, pixels.rgb.data(), pixels.rgb.size());
  wxImage img;
  img.Create(pixels.width, pixels.height, data, false);
  return img;
}

wxImage* ComposeLayers(const wxImage& base, const wxImage* layer1, const wxImage* layer2,
                       const wxImage* layer3, const wxImage* mask1, const wxImage* mask2,
                       const wxImage* mask3) {
  RgbImage out = ComposePixels(ViewOf(base),
                               {OptionalView(layer1), OptionalView(layer2), OptionalView(layer3)},
                               {OptionalView(mask1), OptionalView(mask2), OptionalView(mask3)});
  return new wxImage(ToWxImage(out));
}

wxImage* MakeDifferenceMap(const wxImage& a, const wxImage& b, uint8_t t, uint32_t& score) {
  ImageView va = ViewOf(a), vb = ViewOf(b);
  if (!va.matches(vb)) {
    score = EmptyScore;
    return new wxImage;
  }
  auto* data = AllocatePixels(va.bytes());
  // Without memory for the map the score is still exact; the map is empty.
  score = DifferencePixels(va, vb, t, data);
  if (!data) return new wxImage;
  return AdoptBuffer(va.width, va.height, data);
}

void InvertImage(wxImage& dst, const wxImage& src) {
  ImageView s = ViewOf(src);
  if (s.empty()) {
    dst = wxImage();
    return;
  }
  auto* data = AllocatePixels(s.bytes());
  if (!data) {
    dst = wxImage();
    return;
  }
  InvertPixels(data, s.rgb, s.bytes());
  wxImage* tmp = AdoptBuffer(s.width, s.height, data);
  dst = *tmp;
  delete tmp;
}

}  // namespace tb
