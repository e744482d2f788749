// The server address's three sources, in order, and the refusal of a
// "server.txt" that holds anything but an address.
#include "sync/server_address.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "sync/sync_client.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

TEST(ServerAddressText, OnlyOneDottedDecimalAddressIsAccepted) {
  // nullopt means refused. Blanks, line ends and one leading byte order mark are dropped around
  // the address, but nothing else may stand beside it. Leading zeros are refused; some address
  // parsers read them as octal. The byte order mark is a literal of its own because the digits
  // after it would otherwise be taken into the hex escape.
  const struct {
    const char* text;
    std::optional<std::string> address;
  } cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"  192.168.1.10 \r\n", "192.168.1.10"},
      {"\t0.0.0.0\n\n", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"\xEF\xBB\xBF"
       "127.0.0.1\r\n",
       "127.0.0.1"},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"localhost", std::nullopt},
      {"example.org", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1..2.3", std::nullopt},
      {"01.2.3.4", std::nullopt},
      {"1.2.3.0004", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"1.2.3.-4", std::nullopt},
      {"1.2.3.4:5000", std::nullopt},
      {"1.2.3.4 5.6.7.8", std::nullopt},
      {"1.2.3.4\nHost: x", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"\xEF\xBB\xBF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sync::ParseServerAddressText(c.text), c.address);
  }
}

// Gives each test an empty directory and an unset variable, then puts the environment back as it
// was.
class ServerAddressSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; removing the directory first clears what an
    // aborted run may have left.
    dir_ = fs::temp_directory_path() / ("tb-server-address-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Copied before the variable is unset, as the pointer from getenv may not outlive that.
    if (const char* env = std::getenv(sync::kServerAddressVariable)) saved_ = env;
    ::unsetenv(sync::kServerAddressVariable);
  }
  void TearDown() override {
    if (saved_)
      ::setenv(sync::kServerAddressVariable, saved_->c_str(), 1);
    else
      ::unsetenv(sync::kServerAddressVariable);
    fs::remove_all(dir_);
  }
  // Replaces any earlier content. The temporary stream closes at the end of the statement, so the
  // text is on file before the next load; binary mode keeps the line ends as given.
  void WriteServerFile(const std::string& text) {
    std::ofstream(dir_ / sync::kServerAddressFile, std::ios::binary) << text;
  }

  fs::path dir_;
  // Empty when the variable was not set, which differs from being set to an empty text.
  std::optional<std::string> saved_;
};

TEST_F(ServerAddressSources, EnvironmentThenFileThenLoopback) {
  // Neither the variable nor the file exists yet, so this is the last of the three sources.
  EXPECT_EQ(sync::LoadServerAddress(dir_).value(), "127.0.0.1");

  WriteServerFile(" 10.20.30.40\r\n");
  EXPECT_EQ(sync::LoadServerAddress(dir_).value(), "10.20.30.40");

  // The variable wins over the file, even over a file that would be refused.
  ::setenv(sync::kServerAddressVariable, "127.0.2.99", 1);
  EXPECT_EQ(sync::LoadServerAddress(dir_).value(), "127.0.2.99");
  WriteServerFile("not an address");
  EXPECT_EQ(sync::LoadServerAddress(dir_).value(), "127.0.2.99");

  // An empty variable counts as unset.
  ::setenv(sync::kServerAddressVariable, "", 1);
  WriteServerFile("10.1.1.1");
  EXPECT_EQ(sync::LoadServerAddress(dir_).value(), "10.1.1.1");
}

TEST_F(ServerAddressSources, AFileWithoutAnAddressIsRefusedNotReplacedByTheDefault) {
  // The last case would be a valid address once trimmed; it is the 2000 blanks in front that get
  // it refused.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"a host name", "contest.example.org\n"},
      {"two addresses", "10.0.0.1\n10.0.0.2\n"},
      {"with the port", "10.0.0.1:5000"},
      {"very long", std::string(2000, ' ') + "10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteServerFile(c.text);
    auto address = sync::LoadServerAddress(dir_);
    ASSERT_FALSE(address.ok());
    EXPECT_EQ(address.error(), Error::Malformed);
    // The message has to name the file, so that the user knows what to correct.
    EXPECT_NE(to_string(address.failure()).find("server.txt"), std::string::npos);
  }

  // A "server.txt" that cannot be read is an error too.
  fs::remove(dir_ / sync::kServerAddressFile);
  // A directory under the file's name makes reading fail even for root, which removed permissions
  // would not do. The regular file has to go first, or the directory could not be created.
  fs::create_directory(dir_ / sync::kServerAddressFile);
  auto unreadable = sync::LoadServerAddress(dir_);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), Error::ReadFailed);
}

}  // namespace
}  // namespace tb::testing
