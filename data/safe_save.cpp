#include "data/safe_save.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "data/file_open.h"
#include "data/path_text.h"
#include "data/safe_save_platform.h"

namespace tb {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempTag = ".tbsave-";
constexpr size_t kTempSuffixLength = 6;
constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
constexpr int kMaxNameTries = 100;

std::string Describe(const fs::path& path, int err) {
  return PathText(path) + " (" + std::strerror(err) + ")";
}

// Six characters that differ between calls and processes. Collisions are
// harmless (the create is exclusive and retried); only the pattern matters.
std::string TempSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
               reinterpret_cast<uintptr_t>(&counter);
  // splitmix64 finaliser
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  std::string s;
  for (size_t i = 0; i < kTempSuffixLength; ++i) {
    s.push_back(kTempAlphabet[x % (sizeof kTempAlphabet - 1)]);
    x /= sizeof kTempAlphabet - 1;
  }
  return s;
}

std::string TempPrefix(const fs::path& target) {
  return "." + PathText(target.filename()) + std::string(kTempTag);
}

Result<save_platform::TempFile> CreateTemp(const fs::path& dir, const fs::path& target) {
  const std::string prefix = TempPrefix(target);
  for (int i = 0;; ++i) {
    bool taken = false;
    auto tmp = save_platform::TempFile::Create(dir / (prefix + TempSuffix()), taken);
    if (tmp || !taken || i + 1 == kMaxNameTries) return tmp;
  }
}

// Temporary files of earlier saves of `target` that were killed before
// their rename. Only regular files with the exact pattern are touched.
void RemoveLeftovers(const fs::path& dir, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  const std::string name = PathText(target.filename());
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!IsSaveTempName(PathText(p.filename()), name)) continue;
    std::error_code sec;
    if (!fs::is_regular_file(fs::symlink_status(p, sec))) continue;
    save_platform::RemoveAbandonedTemp(p);
  }
}

// Where a save of `path` goes, and an empty temporary file beside it that
// is to be written and renamed over it.
struct PreparedSave {
  fs::path target, dir;
  std::optional<save_platform::TempFile> temp;
};

Result<PreparedSave> PrepareSave(const fs::path& path) {
  auto resolved = ResolveSaveTarget(path);
  if (!resolved) return resolved.failure();
  PreparedSave save;
  save.target = resolved.value();
  save.dir = save.target.parent_path();
  if (save.dir.empty()) save.dir = ".";

  std::error_code ec;
  const fs::file_status old = fs::status(save.target, ec);
  const bool replacing = fs::exists(old);
  // A device, pipe or folder in the file's place is not ours to replace.
  if (replacing && !fs::is_regular_file(old))
    return Failure{Error::WriteFailed, PathText(save.target) + " (not a regular file)"};

  auto tmp = CreateTemp(save.dir, save.target);
  if (!tmp) return tmp.failure();
  // The permissions go on before the bytes, so that the new contents are
  // never readable by anyone the old ones were not.
  if (replacing)
    if (auto s = tmp.value().CopyAccessFrom(save.target); !s) return s.failure();
  save.temp.emplace(std::move(tmp).value());
  return save;
}

}  // namespace

bool IsSaveTempName(std::string_view name, std::string_view target_name) {
  const size_t head = 1 + target_name.size() + kTempTag.size();
  if (name.size() != head + kTempSuffixLength) return false;
  if (name[0] != '.' || name.substr(1, target_name.size()) != target_name ||
      name.substr(1 + target_name.size(), kTempTag.size()) != kTempTag)
    return false;
  for (char c : name.substr(head))
    if (std::strchr(kTempAlphabet, c) == nullptr || c == '\0') return false;
  return true;
}

Result<fs::path> ResolveSaveTarget(const fs::path& path) {
  fs::path p = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path link = fs::read_symlink(p, ec);
    if (ec) return Failure{Error::WriteFailed, Describe(p, ec.value())};
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return Failure{Error::WriteFailed, Describe(path, ELOOP)};
}

Status SaveFilesAtomically(std::span<const FileToSave> files) {
  // Folder -> names saved in it, for one sync and one clean-up each.
  std::map<fs::path, std::set<std::string>> saved;
  Status outcome = Ok();
  const size_t groupSize = save_platform::TempFilesAtOnce();
  for (size_t first = 0; first < files.size() && outcome; first += groupSize) {
    const size_t end = std::min(files.size(), first + groupSize);
    std::vector<PreparedSave> group;
    group.reserve(end - first);
    // A file that cannot be prepared ends the batch; those before it in
    // the group are still saved.
    Status failed = Ok();
    for (size_t i = first; i < end; ++i) {
      auto prepared = PrepareSave(files[i].path);
      if (!prepared) {
        failed = prepared.failure();
        break;
      }
      if (auto s = prepared.value().temp->Write(files[i].bytes); !s) {
        failed = s;
        break;
      }
      group.push_back(std::move(prepared).value());
    }
    std::vector<save_platform::TempFile> temps;
    temps.reserve(group.size());
    for (PreparedSave& p : group) temps.push_back(std::move(*p.temp));
    if (auto s = save_platform::TempFile::FlushAll(temps); !s) {
      outcome = s;
      break;
    }
    for (size_t i = 0; i < group.size(); ++i) {
      if (auto s = temps[i].ReplaceTarget(group[i].target); !s) {
        outcome = s;
        break;
      }
      saved[group[i].dir].insert(PathText(group[i].target.filename()));
    }
    if (outcome && !failed) outcome = failed;
  }
  for (const auto& [dir, names] : saved) {
    if (auto s = save_platform::SyncDirectory(dir); !s) return s;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = PathText(it->path().filename());
      const size_t tag = name.rfind(kTempTag);
      if (name.empty() || name[0] != '.' || tag == std::string::npos || tag < 1) continue;
      const std::string target = name.substr(1, tag - 1);
      if (!names.count(target) || !IsSaveTempName(name, target)) continue;
      std::error_code sec;
      if (fs::is_regular_file(fs::symlink_status(it->path(), sec)))
        save_platform::RemoveAbandonedTemp(it->path());
    }
  }
  return outcome;
}

struct AtomicFileWriter::State {
  PreparedSave save;
};

AtomicFileWriter::AtomicFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&&) noexcept = default;
AtomicFileWriter::~AtomicFileWriter() = default;

Result<AtomicFileWriter> AtomicFileWriter::Open(const fs::path& path) {
  auto prepared = PrepareSave(path);
  if (!prepared) return prepared.failure();
  return AtomicFileWriter(std::make_unique<State>(State{std::move(prepared).value()}));
}

Status AtomicFileWriter::Append(std::span<const uint8_t> bytes) {
  if (!state_) return Failure{Error::WriteFailed, "a save already ended"};
  return state_->save.temp->Write(bytes);
}

Status AtomicFileWriter::Commit() {
  if (!state_) return Failure{Error::WriteFailed, "a save already ended"};
  const std::unique_ptr<State> state = std::move(state_);
  const fs::path& target = state->save.target;
  const fs::path& dir = state->save.dir;
  if (auto s = state->save.temp->ReplaceTarget(target); !s) return s;
  // The new contents are in place; unless the directory reaches the disk
  // too, a crash may still bring back the old file, so the caller must
  // not take this save as done.
  if (auto s = save_platform::SyncDirectory(dir); !s) return s;
  RemoveLeftovers(dir, target);
  return Ok();
}

Status SaveFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
  auto writer = AtomicFileWriter::Open(path);
  if (!writer) return writer.failure();
  if (auto s = writer.value().Append(bytes); !s) return s;
  return writer.value().Commit();
}

Result<std::string> ReadWholeFile(const fs::path& path, size_t max_bytes) {
  FILE* f = OpenFile(path, "rb");
  if (!f) {
    int err = errno;
    return Failure{err == ENOENT ? Error::NotFound : Error::ReadFailed, Describe(path, err)};
  }
  std::string out;
  char buf[65536];
  while (out.size() < max_bytes) {
    size_t want = std::min(sizeof buf, max_bytes - out.size());
    size_t n = std::fread(buf, 1, want, f);
    out.append(buf, n);
    if (n < want) break;
  }
  bool failed = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (failed) return Failure{Error::ReadFailed, Describe(path, err)};
  return out;
}

}  // namespace tb
