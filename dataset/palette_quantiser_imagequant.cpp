// The quantiser on libimagequant. Debian builds the library with OpenMP,
// and its k-means step keeps one partial sum per OpenMP thread, so on a
// large colour histogram the palette could depend on the thread count:
// every call runs the library on the calling thread alone (the caller
// spreads whole images over threads anyway).
#include <dlfcn.h>
#include <libimagequant.h>

#include <memory>
#include <vector>

#include "dataset/palette_quantiser.h"

namespace tb::dataset {

namespace {

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqFree>;

Failure Gave(const char* step, liq_error e) {
  return Failure{Error::BadValue, std::string("256-colour quantisation: ") + step +
                                      " failed (libimagequant error " + std::to_string(int(e)) +
                                      ")"};
}

// Sets the calling thread's OpenMP team size to 1. The function is looked
// up in the OpenMP runtime the library itself loaded (none: nothing to pin),
// so no second runtime and no compiler support for OpenMP are needed here.
void RunOpenMpOnThisThreadOnly() {
  using SetNumThreads = void (*)(int);
  static const auto set =
      reinterpret_cast<SetNumThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set) set(1);
}

}  // namespace

bool ImageQuantAvailable() {
  return true;
}

Result<PaletteImage> QuantiseWithImageQuant(ImageView image) {
  if (image.empty()) return PaletteImage{};
  RunOpenMpOnThisThreadOnly();
  const size_t pixels = image.pixels();
  std::vector<uint8_t> rgba(pixels * 4);
  for (size_t p = 0; p < pixels; ++p) {
    rgba[4 * p] = image.rgb[3 * p];
    rgba[4 * p + 1] = image.rgb[3 * p + 1];
    rgba[4 * p + 2] = image.rgb[3 * p + 2];
    rgba[4 * p + 3] = 255;
  }
  LiqPtr<liq_attr> attr(liq_attr_create());
  if (!attr) return Gave("setup", LIQ_OUT_OF_MEMORY);
  if (liq_error e = liq_set_max_colors(attr.get(), kPaletteColours); e != LIQ_OK)
    return Gave("setup", e);
  LiqPtr<liq_image> input(
      liq_image_create_rgba(attr.get(), rgba.data(), image.width, image.height, 0));
  if (!input) return Gave("reading the image", LIQ_OUT_OF_MEMORY);
  liq_result* raw = nullptr;
  if (liq_error e = liq_image_quantize(input.get(), attr.get(), &raw); e != LIQ_OK)
    return Gave("choosing the palette", e);
  LiqPtr<liq_result> result(raw);
  if (liq_error e = liq_set_dithering_level(result.get(), 0); e != LIQ_OK) return Gave("setup", e);
  PaletteImage out;
  out.width = image.width;
  out.height = image.height;
  out.indices.resize(pixels);
  if (liq_error e = liq_write_remapped_image(result.get(), input.get(), out.indices.data(), pixels);
      e != LIQ_OK)
    return Gave("mapping the pixels", e);
  const liq_palette* palette = liq_get_palette(result.get());
  if (!palette) return Gave("reading the palette", LIQ_OUT_OF_MEMORY);
  for (unsigned k = 0; k < palette->count; ++k)
    out.palette.push_back({palette->entries[k].r, palette->entries[k].g, palette->entries[k].b});
  // The library may leave an entry unused, or give two the same colour
  // once the alpha is dropped.
  return CompactPalette(out);
}

}  // namespace tb::dataset
