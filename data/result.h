// Value-or-error results for the operations that touch files, the random
// source or outside bytes. Errors carry a code for programs and a detail
// (usually the path) for people; to_string() joins both into one message.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tb {

enum class Error {
  NotFound,           // a required file does not exist
  ReadFailed,         // a file exists but could not be read
  TooShort,           // a file holds fewer bytes than its format needs
  BadValue,           // a file holds a value outside its range
  Malformed,          // a text file does not parse
  WriteFailed,        // a file could not be written; the old one is intact
  RandomUnavailable,  // the operating system's random source failed
  DatabaseFailed,     // the database could not be opened, read or written
  NetworkFailed,      // an address could not be bound or listened on
  Mismatch,           // bytes differ from the checksum they were announced with
  Exists,             // a different file is already where one would go
  Cancelled,          // the user stopped the operation
  NoRoom,             // the disk lacks the room an operation needs
};

const char* to_string(Error e);

struct Failure {
  Error code;
  std::string detail;
};

// "<what went wrong>: <detail>", for a log line or a message box.
std::string to_string(const Failure& f);

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Failure f) : v_(std::move(f)) {}
  Result(Error e, std::string detail) : v_(Failure{e, std::move(detail)}) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Failure& failure() const { return std::get<1>(v_); }
  Error error() const { return failure().code; }

 private:
  std::variant<T, Failure> v_;
};

struct Done {};
using Status = Result<Done>;
inline Status Ok() {
  return Done{};
}

}  // namespace tb
