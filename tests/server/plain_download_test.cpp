// Which downloads the connection loop answers itself: only those whose
// answer from the HTTP library is known byte for byte.
#include "server/plain_download.h"

#include <gtest/gtest.h>

namespace tb::server {
namespace {

TEST(PlainDownload, OnlyWellFormedHeadsWithHarmlessHeaders) {
  struct Case {
    const char* request;
    bool plain;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.1.1:5000\r\nConnection: close\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nHost: a\r\nUser-Agent: wxWidgets 2.x\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nhost: a\r\nACCEPT: */*\r\nconnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", true},
      // The library answers these otherwise, or might.
      {"GET / HTTP/1.1\r\nRange: bytes=0-9\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX-Other: 1\r\n\r\n", false},
      {"HEAD / HTTP/1.1\r\n\r\n", false},
      {"GET /x HTTP/1.1\r\n\r\n", false},
      {"GET /?a HTTP/1.1\r\n\r\n", false},
      {"GET  / HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/2.0\r\n\r\n", false},
      {"get / HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\nHost: a\n\n", false},
      {"GET / HTTP/1.1\r\nHost: a\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: \xc3\xa9\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", false},
      {"GET / HTTP/1.1\r\n: a\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost\r\n\r\n", false},
      {"GET / HTTP/1.1\r\n folded\r\n\r\n", false},
      // Nothing may follow the head, and the head must be whole.
      {"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainDownload(c.request), c.plain) << c.request;
}

}  // namespace
}  // namespace tb::server
