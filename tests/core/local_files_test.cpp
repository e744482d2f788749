#include "data/local_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <fstream>

#include "data/random_source.h"
#include "data/safe_save.h"
#include "tests/support/fixture_dataset.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir("tb-files"); }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes have left its buffer
    // before a loader opens the file. Binary mode keeps line breaks as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const char* name) {
    auto r = ReadWholeFile(dir_ / name, 1 << 28);
    // A read that fails for another reason also gives this text, so "<missing>" does not prove
    // that the file is absent.
    return r ? r.value() : "<missing>";
  }
  // Files in the directory other than the expected ones (temporary leftovers).
  std::vector<std::string> Leftovers(std::initializer_list<std::string> expected) {
    std::vector<std::string> extra;
    for (auto& e : fs::directory_iterator(dir_)) {
      auto n = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), n) == expected.end()) extra.push_back(n);
    }
    return extra;
  }

  fs::path dir_;
};

TEST(LastTile, Parse) {
  struct Case {
    const char* text;
    uint32_t tile;
  } cases[] = {
      {"0", 0},       {"8700", 8700},
      {"123", 123},   {" \n 17\n", 17},
      {"42abc", 42},  {"8701", 249},
      {"99999", 249}, {"-1", 249},
      {"", 249},      {"abc", 249},
      {"+5", 5},      {"4294967296", 249},
      {"-0", 0},      {"00000000000000000000012", 12},
  };
  // Leading blanks, a plus sign and trailing text are accepted. Text without digits, or a number
  // above 8700, gives 249. 4294967296 is 2^32, which 32-bit wrapping would turn into the valid
  // tile 0, so overflow has to be noticed.
  for (const auto& c : cases) EXPECT_EQ(ParseLastTile(c.text), c.tile) << '"' << c.text << '"';
}

TEST_F(LocalFiles, LastTileDefaultsAndRoundTrip) {
  EXPECT_EQ(LoadLastTile(dir_), 249u);
  ASSERT_TRUE(SaveLastTile(dir_, 8700));
  EXPECT_EQ(Read("last"), "8700");  // digits only, no line break
  EXPECT_EQ(LoadLastTile(dir_), 8700u);
  ASSERT_TRUE(SaveLastTile(dir_, 0));
  EXPECT_EQ(Read("last"), "0");
  EXPECT_TRUE(Leftovers({"last"}).empty());
}

TEST_F(LocalFiles, NearestTableErrors) {
  NearestTable t;
  EXPECT_EQ(LoadNearestTable(dir_, t).error(), Error::NotFound);

  // One byte below the full size is already an error here, unlike the record table, which accepts
  // a short file.
  std::string bytes(kNearestTableBytes - 1, '\0');
  Write("nearest.bin", bytes);
  auto shortLoad = LoadNearestTable(dir_, t);
  EXPECT_EQ(shortLoad.error(), Error::TooShort);
  EXPECT_NE(to_string(shortLoad.failure()).find("nearest.bin"), std::string::npos);

  bytes.push_back('\0');
  // Entries are two bytes wide, low byte first, so the byte offset is twice the entry index. 1068
  // is refused, while the next test loads 1067 from the same place.
  bytes[2 * NearestIndex(8700, 3, 1067)] = char(0x2C);  // 1068 = 0x042C
  bytes[2 * NearestIndex(8700, 3, 1067) + 1] = char(0x04);
  Write("nearest.bin", bytes);
  EXPECT_EQ(LoadNearestTable(dir_, t).error(), Error::BadValue);
  EXPECT_EQ(FindBadNearestEntry(t), -1) << "a rejected table must not keep bad entries";

  fs::remove(dir_ / "nearest.bin");
  // A directory under the file's name exists but cannot be read as a file, which must be told
  // apart from NotFound.
  fs::create_directory(dir_ / "nearest.bin");
  EXPECT_EQ(LoadNearestTable(dir_, t).error(), Error::ReadFailed);
}

TEST_F(LocalFiles, NearestTableLittleEndianAndLongerFileTolerated) {
  std::string bytes(kNearestTableBytes + 10, '\0');
  bytes[2 * NearestIndex(8700, 3, 1067)] = char(0x2B);  // 1067 = 0x042B
  bytes[2 * NearestIndex(8700, 3, 1067) + 1] = char(0x04);
  // Two different bytes show the order: 01 then 02 must load as 0x0201 = 513, where swapped bytes
  // would give 0x0102 = 258.
  bytes[2 * NearestIndex(1, 2, 3)] = char(0x01);
  bytes[2 * NearestIndex(1, 2, 3) + 1] = char(0x02);
  Write("nearest.bin", bytes);
  auto t = LoadNearestTable(dir_);
  ASSERT_TRUE(t) << to_string(t.failure());
  EXPECT_EQ(t.value().at(8700, 3, 1067), 1067);
  EXPECT_EQ(t.value().at(1, 2, 3), 0x0201);
}

TEST_F(LocalFiles, RecordTableMissingShortAndRoundTrip) {
  RecordTable t;
  // No file exists yet, and this counts as success with every record empty.
  ASSERT_TRUE(LoadRecordTable(dir_, t));
  for (const auto& r : t) ASSERT_EQ(r, kEmptyRecord);

  t[3].score = 99;
  t[8700].ranks[1] = 1067;
  ASSERT_TRUE(SaveRecordTable(dir_, t));
  EXPECT_EQ(fs::file_size(dir_ / "breaked.bin"), kRecordTableBytes);
  RecordTable back;
  ASSERT_TRUE(LoadRecordTable(dir_, back));
  EXPECT_EQ(back, t);
  EXPECT_EQ(EncodeRecordTable(back), EncodeRecordTable(t));

  // A short file: the records it does not cover are empty.
  std::string bytes = Read("breaked.bin").substr(0, 16 * 4 + 3);
  // The 67 bytes hold records 0 to 3 at 16 bytes each, plus 3 bytes of record 4, which counts as
  // empty.
  Write("breaked.bin", bytes);
  ASSERT_TRUE(LoadRecordTable(dir_, back));
  EXPECT_EQ(back[3].score, 99u);
  EXPECT_EQ(back[4], kEmptyRecord);
  // The previous load left rank 1067 in this record of the same object, so the loader must also
  // reset records that the file does not reach.
  EXPECT_EQ(back[8700], kEmptyRecord);
}

TEST_F(LocalFiles, UnreadableRecordTableIsAnErrorNotAnEmptyTable) {
  // Success with an empty table would look the same as a missing file, and a later save could then
  // replace records that were merely unreadable.
  fs::create_directory(dir_ / "breaked.bin");
  RecordTable t;
  EXPECT_EQ(LoadRecordTable(dir_, t).error(), Error::ReadFailed);
}

TEST_F(LocalFiles, FailedSaveKeepsTheOldFile) {
  RecordTable t;
  FillEmpty(t);
  t[0].score = 1;
  ASSERT_TRUE(SaveRecordTable(dir_, t));
  const std::string before = Read("breaked.bin");

  // A full disk: writes beyond 1000 bytes fail (EFBIG).
  std::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored above because its default action ends the process. Once ignored, the write
  // itself returns the error.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowering just the soft limit lets the process raise it again without privileges. The table
  // needs 139216 bytes, so the save is cut off early.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  t[0].score = 2;
  Status s = SaveRecordTable(dir_, t);
  // Restored before the first ASSERT below, which returns on failure and would leave the limit on
  // for later tests.
  setrlimit(RLIMIT_FSIZE, &old);

  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), Error::WriteFailed);
  EXPECT_EQ(Read("breaked.bin"), before);
  EXPECT_TRUE(Leftovers({"breaked.bin"}).empty());

  // A directory that does not exist.
  EXPECT_EQ(SaveLastTile(dir_ / "nope", 1).error(), Error::WriteFailed);
}

TEST_F(LocalFiles, UuidCreatedOnceThenReused) {
  auto first = LoadContributorUuid(dir_);
  ASSERT_TRUE(first) << to_string(first.failure());
  EXPECT_TRUE(first.value().created);
  std::string text = Read("uuid.txt");
  // Four groups of eight upper-case hexadecimal digits, joined by hyphens.
  bool wellFormed = text.size() == 35;
  for (size_t i = 0; wellFormed && i < text.size(); ++i)
    wellFormed = i % 9 == 8 ? text[i] == '-'
                            : std::isxdigit(uint8_t(text[i])) && !std::islower(uint8_t(text[i]));
  EXPECT_TRUE(wellFormed) << text;
  EXPECT_EQ(text, FormatContributorUuid(first.value().uuid));

  auto second = LoadContributorUuid(dir_);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second.value().created);
  EXPECT_EQ(second.value().uuid, first.value().uuid);
  EXPECT_EQ(Read("uuid.txt"), text);
}

TEST_F(LocalFiles, UuidRandomSourceFailureWritesNothing) {
  SimulateRandomSourceFailure(true);
  auto r = LoadContributorUuid(dir_);
  // Switched off before the assertions, so that an early return cannot leave the simulated failure
  // on.
  SimulateRandomSourceFailure(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::RandomUnavailable);
  EXPECT_FALSE(fs::exists(dir_ / "uuid.txt"));
}

TEST_F(LocalFiles, UuidAcceptedFormsStayUnchanged) {
  const std::string text = "deadbeef-1-0000000a-ABCDEF0123\n";
  Write("uuid.txt", text);
  auto r = LoadContributorUuid(dir_);
  ASSERT_TRUE(r);
  // Short groups are padded with zeros on the left, letters become capitals and the fourth group
  // is cut to eight digits. This affects the value in memory, while the file keeps the user's
  // spelling.
  EXPECT_EQ(FormatContributorUuid(r.value().uuid), "DEADBEEF-00000001-0000000A-ABCDEF01");
  EXPECT_EQ(Read("uuid.txt"), text);

  Write("uuid.txt", "");
  // An empty file is an error, unlike a missing one, so no new identity replaces it.
  EXPECT_EQ(LoadContributorUuid(dir_).error(), Error::Malformed);
}

TEST(ContributorUuid, Parse) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: malformed
  } cases[] = {
      {"0123ABCD-89abcdef-00000000-FFFFFFFF", "0123ABCD-89ABCDEF-00000000-FFFFFFFF"},
      {"1-2-3-4", "00000001-00000002-00000003-00000004"},
      {"  1-2-3-4 trailing text", "00000001-00000002-00000003-00000004"},
      {"1-2-3-123456789", "00000001-00000002-00000003-12345678"},  // fourth group cut
      {"", nullptr},
      {"123456789-2-3-4", nullptr},  // a ninth digit where the hyphen belongs
      {"1-2-3", nullptr},
      {"1 -2-3-4", nullptr},  // the hyphen must follow the group at once
      {"g-2-3-4", nullptr},
  };
  for (const auto& c : cases) {
    auto u = ParseContributorUuid(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(u) << c.text;
    } else {
      ASSERT_TRUE(u) << c.text;
      EXPECT_EQ(FormatContributorUuid(*u), c.canonical) << c.text;
    }
  }
}

TEST(ContributorUuid, WordsComeFromBytesInLittleEndianOrder) {
  // The first random byte gives the last two digits of the first group.
  ContributorUuid u{{0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}};
  EXPECT_EQ(FormatContributorUuid(u), "04030201-08070605-0C0B0A09-100F0E0D");
  // Four groups of eight digits and three hyphens make 35 characters.
  EXPECT_EQ(FormatContributorUuid(u).size(), kUuidTextLength);
}

TEST(ContributorUuid, CanonicalText) {
  EXPECT_TRUE(IsCanonicalUuidText("0123ABCD-89abcdef-00000000-FFFFFFFF"));
  // The parser accepts this text, but the canonical check wants full groups. It is also stricter
  // about the end: the next text has one digit too many, which the parser would cut off.
  EXPECT_FALSE(IsCanonicalUuidText("1-2-3-4"));
  EXPECT_FALSE(IsCanonicalUuidText("0123ABCD-89abcdef-00000000-FFFFFFFF0"));
  EXPECT_FALSE(IsCanonicalUuidText("0123ABCD_89abcdef-00000000-FFFFFFFF"));
  EXPECT_FALSE(IsCanonicalUuidText("0123ABCG-89abcdef-00000000-FFFFFFFF"));
}

}  // namespace
}  // namespace tb
