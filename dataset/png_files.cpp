#include "dataset/png_files.h"

#include <cstdio>

#include "data/file_open.h"
#include "data/path_text.h"
#include "imaging/png_encode.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tb::dataset {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
#endif
}

Status SavePng(const std::filesystem::path& path, const RgbImage& image) {
  // Fast compression: these files are written by the thousand and read once
  // per tile shown; the pixels are the same at any level.
  const auto png = EncodePng(image.view(), 3);
  if (!png) return Failure{Error::WriteFailed, PathText(path)};
  std::FILE* f = OpenFile(path, "wb");
  if (!f) return Failure{Error::WriteFailed, PathText(path)};
  const bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  if (std::fclose(f) != 0 || !written) return Failure{Error::WriteFailed, PathText(path)};
  return Ok();
}

}  // namespace tb::dataset
