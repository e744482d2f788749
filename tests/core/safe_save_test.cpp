// Saves keep the user's arrangement of their files (links, permissions,
// owner), count an unsynced directory as a failure, and clear up after a
// save that was killed.
#if !defined(_WIN32)

#include "data/safe_save.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include "data/local_files.h"
#include "tests/support/fixture_dataset.h"

namespace {
std::atomic<bool> g_fail_directory_sync{false};
std::atomic<bool> g_die_in_file_sync{false};
std::atomic<int> g_umask_calls{0};
}  // namespace

// This binary's own fsync and umask, so that the tests can fail a
// directory sync, kill a save half-way and see whether a save touches the
// process-wide umask. Everything else passes through to the kernel.
extern "C" int fsync(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode) && g_fail_directory_sync) {
      errno = EIO;
      return -1;
    }
    if (S_ISREG(st.st_mode) && g_die_in_file_sync) ::kill(::getpid(), SIGKILL);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" mode_t umask(mode_t mask) noexcept {
  ++g_umask_calls;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace tb {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class SafeSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir("tb-save");
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    g_fail_directory_sync = false;
    fs::remove_all(dir_);
  }

  static void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string Read(const fs::path& p) {
    auto r = ReadWholeFile(p, 1 << 20);
    return r ? r.value() : "<missing>";
  }
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Temporary files of a save still in the folder.
  static std::vector<std::string> Temps(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".tbsave-") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }

  fs::path dir_;
  mode_t old_umask_ = 022;
};

TEST_F(SafeSave, LinksAreFollowedAndStay) {
  const fs::path work = dir_ / "work", store = dir_ / "store";
  fs::create_directories(work);
  fs::create_directories(store);
  Write(store / "breaked.bin", "old");
  Write(store / "last", "12");
  // A relative link; a chain of a relative and an absolute link; a link
  // whose target does not exist yet.
  fs::create_symlink("../store/breaked.bin", work / "breaked.bin");
  fs::create_symlink(store / "last", work / "last.real");
  fs::create_symlink("last.real", work / "last");
  fs::create_symlink("../store/uuid.txt", work / "uuid.txt");

  RecordTable t;
  FillEmpty(t);
  t[5].score = 77;
  ASSERT_TRUE(SaveRecordTable(work, t));
  ASSERT_TRUE(SaveLastTile(work, 8700));
  auto uuid = LoadContributorUuid(work);
  ASSERT_TRUE(uuid) << to_string(uuid.failure());
  EXPECT_TRUE(uuid.value().created);

  EXPECT_EQ(Read(store / "last"), "8700");
  EXPECT_EQ(fs::file_size(store / "breaked.bin"), kRecordTableBytes);
  EXPECT_EQ(Read(store / "uuid.txt"), FormatContributorUuid(uuid.value().uuid));
  EXPECT_EQ(fs::read_symlink(work / "breaked.bin"), "../store/breaked.bin");
  EXPECT_EQ(fs::read_symlink(work / "last"), "last.real");
  EXPECT_EQ(fs::read_symlink(work / "last.real"), store / "last");
  EXPECT_EQ(fs::read_symlink(work / "uuid.txt"), "../store/uuid.txt");
  EXPECT_TRUE(Temps(work).empty());
  EXPECT_TRUE(Temps(store).empty());

  // A loop of links is a failed save that leaves the links alone.
  fs::create_symlink("b", work / "a");
  fs::create_symlink("a", work / "b");
  EXPECT_EQ(SaveFileAtomically(work / "a", Bytes("x")).error(), Error::WriteFailed);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work / "a")));
}

TEST_F(SafeSave, ReplacedFileKeepsItsPermissions) {
  // Under umask 022 a plain create would give 0644 each time.
  for (mode_t mode : {0600, 0640, 0660, 0444, 0604, 0755}) {
    const fs::path p = dir_ / "last";
    Write(p, "1");
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    ASSERT_TRUE(SaveFileAtomically(p, Bytes("2")));
    EXPECT_EQ(Read(p), "2");
    EXPECT_EQ(Mode(p), mode) << std::oct << mode;
    fs::remove(p);
  }
  // Through a link: the target's bits, not the link's.
  Write(dir_ / "real", "1");
  ::chmod((dir_ / "real").c_str(), 0600);
  fs::create_symlink("real", dir_ / "link");
  ASSERT_TRUE(SaveFileAtomically(dir_ / "link", Bytes("2")));
  EXPECT_EQ(Mode(dir_ / "real"), 0600u);
}

TEST_F(SafeSave, NewFileGetsTheUmaskedDefaultWithoutTouchingTheUmask) {
  for (mode_t mask : {022, 027, 077, 002, 0}) {
    ::umask(mask);
    g_umask_calls = 0;
    const fs::path p = dir_ / "uuid.txt";
    ASSERT_TRUE(SaveFileAtomically(p, Bytes("x")));
    EXPECT_EQ(Mode(p), 0666u & ~mask) << std::oct << mask;
    EXPECT_EQ(g_umask_calls, 0) << "the umask is process-wide: a save must not change it";
    fs::remove(p);
  }
}

TEST_F(SafeSave, OwnerAndGroupKeptWherePermitted) {
  const fs::path p = dir_ / "breaked.bin";
  Write(p, "1");
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    uid = 4321;
    gid = 4322;
  } else {
    // Not root: only a group of our own other than the default can show it.
    gid_t groups[64];
    int n = ::getgroups(64, groups);
    for (int i = 0; i < n && gid == ::getegid(); ++i) gid = groups[i];
    if (gid == ::getegid()) GTEST_SKIP() << "needs root or a second group";
  }
  ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(SaveFileAtomically(p, Bytes("2")));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SafeSave, FailedDirectorySyncIsAFailedSave) {
  g_fail_directory_sync = true;
  Status s = SaveLastTile(dir_, 7);
  g_fail_directory_sync = false;
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), Error::WriteFailed);
  EXPECT_NE(s.failure().detail.find("directory"), std::string::npos) << s.failure().detail;
  EXPECT_TRUE(Temps(dir_).empty());
  EXPECT_TRUE(SaveLastTile(dir_, 8));
}

TEST_F(SafeSave, OnlyRegularFilesAreReplaced) {
  ASSERT_EQ(::mkfifo((dir_ / "last").c_str(), 0644), 0);
  EXPECT_EQ(SaveLastTile(dir_, 1).error(), Error::WriteFailed);
  EXPECT_TRUE(fs::is_fifo(dir_ / "last"));
  fs::create_directory(dir_ / "breaked.bin");
  RecordTable t;
  FillEmpty(t);
  EXPECT_EQ(SaveRecordTable(dir_, t).error(), Error::WriteFailed);
  EXPECT_TRUE(fs::is_directory(dir_ / "breaked.bin"));
  EXPECT_TRUE(Temps(dir_).empty());
}

TEST_F(SafeSave, KilledSaveLeavesTheOldFileAndItsTempGoesAtTheNextSave) {
  Write(dir_ / "last", "12");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_die_in_file_sync = true;  // killed after writing, before the rename
    (void)SaveLastTile(dir_, 8700);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Read(dir_ / "last"), "12");
  auto left = Temps(dir_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(IsSaveTempName(left[0], "last")) << left[0];

  // A failed save does not clear up; the next successful one does.
  g_fail_directory_sync = true;
  EXPECT_FALSE(SaveLastTile(dir_, 1));
  g_fail_directory_sync = false;
  EXPECT_EQ(Temps(dir_), left);
  ASSERT_TRUE(SaveLastTile(dir_, 2));
  EXPECT_TRUE(Temps(dir_).empty());
}

TEST_F(SafeSave, CleanUpSparesRunningSavesAndOtherFiles) {
  // A temporary file another save is still writing (it holds the lock),
  // another file's leftover, and the user's own files that look alike.
  const std::string running = ".last.tbsave-Run000";
  const std::vector<std::string> kept = {".breaked.bin.tbsave-AbC123", ".last.bak",
                                         ".last.tbsave-AbC1234",       ".last.tbsave-AbC12",
                                         "last.tbsave-AbC123",         ".last.tbsave-A_C123"};
  for (const auto& n : kept) Write(dir_ / n, "user");
  Write(dir_ / running, "partial");
  Write(dir_ / ".last.tbsave-Dead00", "partial");
  int held = ::open((dir_ / running).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(SaveLastTile(dir_, 3));
  EXPECT_FALSE(fs::exists(dir_ / ".last.tbsave-Dead00"));
  EXPECT_TRUE(fs::exists(dir_ / running));
  for (const auto& n : kept) EXPECT_EQ(Read(dir_ / n), "user") << n;

  ::close(held);  // that save has ended without its rename
  ASSERT_TRUE(SaveLastTile(dir_, 4));
  EXPECT_FALSE(fs::exists(dir_ / running));
  EXPECT_TRUE(fs::exists(dir_ / ".breaked.bin.tbsave-AbC123"));
}

// Many files at once, over more than one flushed group and two folders:
// each ends whole with its bytes, a replaced one keeps its permissions,
// killed saves' leftovers go, and a failure stops at the file that failed.
TEST_F(SafeSave, ManyFilesAtOnceAreEachSavedWhole) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  Write(dir_ / "a" / "7", "old");
  ::chmod((dir_ / "a" / "7").c_str(), 0600);
  Write(dir_ / "b" / ".3.tbsave-Dead00", "partial");
  std::vector<std::string> contents;
  std::vector<FileToSave> files;
  for (int i = 0; i < 300; ++i) contents.push_back("file " + std::to_string(i));
  // A low descriptor limit makes groups of 68 files.
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit low = before;
  low.rlim_cur = 200;
  ::setrlimit(RLIMIT_NOFILE, &low);
  for (int i = 0; i < 300; ++i)
    files.push_back(
        {dir_ / (i % 2 ? "b" : "a") / std::to_string(i / 2), Bytes(contents[size_t(i)])});
  const bool saved = bool(SaveFilesAtomically(files));
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(saved);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Read(files[size_t(i)].path), contents[size_t(i)]);
  EXPECT_EQ(Mode(dir_ / "a" / "7"), 0600u);
  EXPECT_TRUE(Temps(dir_ / "a").empty());
  EXPECT_TRUE(Temps(dir_ / "b").empty());

  // The third file cannot be saved (its folder is missing).
  const std::string newer = "newer";
  std::vector<FileToSave> broken = {{dir_ / "a" / "0", Bytes(newer)},
                                    {dir_ / "a" / "1", Bytes(newer)},
                                    {dir_ / "missing" / "2", Bytes(newer)},
                                    {dir_ / "a" / "3", Bytes(newer)}};
  EXPECT_FALSE(SaveFilesAtomically(broken));
  EXPECT_EQ(Read(dir_ / "a" / "0"), newer);
  EXPECT_EQ(Read(dir_ / "a" / "1"), newer);
  EXPECT_EQ(Read(dir_ / "a" / "3"), "file 6");
  EXPECT_TRUE(Temps(dir_ / "a").empty());
}

}  // namespace
}  // namespace tb

#endif  // !_WIN32
