#include "dataset/png_files.h"

#include <wx/image.h>
#include <wx/log.h>

#include "data/path_text.h"
#include "imaging/wx_image_ops.h"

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
  wxLogNull quiet;  // per thread: failures are returned, not logged
  wxImage img = ToWxImage(image);
  // Fast compression: these files are written by the thousand and read once
  // per tile shown; the pixels are the same at any level.
  img.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, 3);
  if (!img.IsOk() || !img.SaveFile(wxString::FromUTF8(PathText(path)), wxBITMAP_TYPE_PNG))
    return Failure{Error::WriteFailed, PathText(path)};
  return Ok();
}

}  // namespace tb::dataset
