// The upload against a fake server: only a 200 status succeeds, the answer
// body is never waited for, and broken or silent answers end in failure
// within the wait timeout.
#include <gtest/gtest.h>

#include "sync/exchange_options.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

using namespace std::chrono_literals;

struct AnswerCase {
  const char* name;
  AnswerScript script;
  bool succeeds;
};

// Pairs each script with the outcome it must give. The second case announces nine body bytes but
// sends none and still succeeds; the same 200 ended by bare line feeds instead of CR LF must fail.
std::vector<AnswerCase> UploadCases() {
  return {
      {"Ok", {SendBytes("HTTP/1.0 200 OK\r\n\r\n")}, true},
      {"OkBodyNeverRead",
       {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n"), HoldOpen()},
       true},
      {"Status204", {SendBytes("HTTP/1.0 204 No Content\r\n\r\n")}, false},
      {"Status302", {SendBytes("HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n")}, false},
      {"Status400", {SendBytes("HTTP/1.0 400 Bad Request\r\n\r\n")}, false},
      {"StatusLineWithoutHttp", {SendBytes("200 OK\r\n\r\n")}, false},
      {"BareLineFeeds", {SendBytes("HTTP/1.0 200 OK\n\n"), HoldOpen()}, false},
      {"StallBeforeStatus", {HoldOpen()}, false},
      {"CloseWithoutAnswer", {}, false},
  };
}

// The parameter is an index into UploadCases(), so a case's position picks both its script and its
// address.
class UploadAnswerTest : public ::testing::TestWithParam<size_t> {};

TEST_P(UploadAnswerTest, OnlyStatus200Succeeds) {
  const AnswerCase c = UploadCases()[GetParam()];
  const std::string address = TestAddress(60 + static_cast<int>(GetParam()));
  FakeServer server(address, c.script);
  ASSERT_TRUE(server.ok()) << address;

  const auto start = std::chrono::steady_clock::now();
  auto sent = sync::UploadRecords(address, ContributorUuid{{1, 2, 3, 4}}, PatternTable(),
                                  QuickOptions(600ms));
  EXPECT_EQ(sent.ok(), c.succeeds) << (sent.ok() ? "" : to_string(sent.failure()));
  // Well below the 20 s deadline of QuickOptions, so a stalled answer cannot pass by merely
  // running into that deadline.
  EXPECT_LT(SecondsSince(start), 8.0);
  // One request even after a failed answer: the upload is not retried.
  ASSERT_EQ(server.Requests().size(), 1u);
  // Only lengths are compared, so the blank identity works as long as every identity takes the
  // same number of bytes.
  EXPECT_EQ(server.Requests()[0].size(),
            sync::UploadRequestBytes(address, {}, PatternTable()).size())
      << "whole request received";
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadAnswerTest,
                         ::testing::Range<size_t>(0, UploadCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(UploadCases()[p.param].name);
                         });

}  // namespace
}  // namespace tb::testing
