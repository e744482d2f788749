/*
 * Turns error codes and failures into text, the failure form building on the code form.
 */
#include "data/result.h"

namespace tb {

const char* to_string(Error e) {
  switch (e) {
    case Error::NotFound:
      return "file not found";
    case Error::ReadFailed:
      return "cannot read file";
    case Error::TooShort:
      return "file is too short";
    case Error::BadValue:
      return "value out of range";
    case Error::Malformed:
      return "malformed file";
    case Error::WriteFailed:
      return "cannot write file";
    case Error::RandomUnavailable:
      return "random source unavailable";
    case Error::DatabaseFailed:
      return "database error";
    case Error::NetworkFailed:
      return "network error";
    case Error::Mismatch:
      return "checksum mismatch";
    case Error::Exists:
      return "a different file is in the way";
    case Error::Cancelled:
      return "cancelled";
    case Error::NoRoom:
      return "not enough disk space";
  }
  // Reached only by a value that is no enumerator, such as one from a cast; each enumerator
  // returns above.
  return "unknown error";
}

std::string to_string(const Failure& f) {
  std::string s = to_string(f.code);
  // An empty detail adds no colon; NotFound with detail "last" gives "file not found: last".
  if (!f.detail.empty()) s += ": " + f.detail;
  return s;
}

}  // namespace tb
