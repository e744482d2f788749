// The browser workbench's files under /app/: what is served, with which
// type and cache headers, compressed or not, and what never is.
#include "server/web_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "tests/server/server_fixture.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the bytes are written out before Write returns.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Inflates a whole body in one call, into a buffer of 1 MiB that bounds what it can unpack.
// Failures come back as text, so the caller's comparison fails and prints them.
std::string Gunzip(const std::string& in) {
  z_stream z{};
  // 15 is the largest window size; adding 16 makes zlib expect a gzip header and trailer instead
  // of its own format.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(inflateInit2 failed)";
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int end = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  // Z_FINISH reports Z_STREAM_END only once the whole stream, trailer included, has been read, so
  // a truncated body does not pass.
  return end == Z_STREAM_END ? out : "(not gzip)";
}

// A page folder beside a file it must never hand out.
struct PageFolder {
  // The process id keeps test processes running at the same time out of each other's folders.
  fs::path root = fs::temp_directory_path() / ("tb-web-" + std::to_string(::getpid()));
  fs::path dir = root / "web";
  std::string index = "<!doctype html><title>x</title>" + std::string(4000, ' ') + "<p>page</p>";
  std::string script = "console.log('" + std::string(3000, 'a') + "');";
  // The explicit length of 8 is needed because the literal starts with a NUL, where a plain C
  // string would end.
  std::string wasm = std::string("\0asm\1\0\0\0", 8) + std::string(64, '\x7f');
  PageFolder() {
    Write(dir / "index.html", index);
    Write(dir / "app.js", script);
    Write(dir / "core.wasm", wasm);
    Write(dir / "sub" / "index.html", "<p>sub</p>");
    Write(dir / ".hidden", "hidden");
    Write(root / "secret.txt", "secret");
    // The link sits inside the page folder but its target lies outside, so following it would hand
    // out secret.txt.
    fs::create_symlink(root / "secret.txt", dir / "link.txt");
  }
  ~PageFolder() { fs::remove_all(root); }
};

TEST(WebFiles, AnswersOnlyTheFilesItReadWithTheirTypes) {
  PageFolder page;
  auto loaded = server::WebFiles::Load(page.dir);
  ASSERT_TRUE(loaded) << to_string(loaded.failure());
  const auto& web = *loaded.value();
  EXPECT_EQ(web.count(), 4u);  // index.html, app.js, core.wasm, sub/index.html
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // Content-Type sent, "" for none
  };
  // Answer is called directly here, so the paths with ".." or a double slash arrive exactly as
  // written, with no HTTP parser in between. A folder path with its slash gives that folder's
  // index.html; /app without the slash is redirected.
  const Case cases[] = {
      {"GET", "/app/", 200, "text/html; charset=utf-8"},
      {"GET", "/app/index.html", 200, "text/html; charset=utf-8"},
      {"GET", "/app/app.js", 200, "text/javascript; charset=utf-8"},
      {"GET", "/app/core.wasm", 200, "application/wasm"},
      {"GET", "/app/sub/", 200, "text/html; charset=utf-8"},
      {"HEAD", "/app/core.wasm", 200, "application/wasm"},
      {"GET", "/app", 301, ""},
      {"GET", "/app/missing.js", 404, "text/plain; charset=utf-8"},
      {"GET", "/app/.hidden", 404, "text/plain; charset=utf-8"},
      {"GET", "/app/link.txt", 404, "text/plain; charset=utf-8"},
      {"GET", "/app/../secret.txt", 404, "text/plain; charset=utf-8"},
      {"GET", "/app/sub/../../secret.txt", 404, "text/plain; charset=utf-8"},
      {"GET", "/app//etc/passwd", 404, "text/plain; charset=utf-8"},
      {"POST", "/app/", 405, "text/plain; charset=utf-8"},
      {"DELETE", "/app/app.js", 405, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const server::HttpReply r = web.Answer(c.method, c.path, "", "");
    EXPECT_EQ(r.status, c.status);
    const std::string type = std::string("Content-Type: ") + c.type + "\r\n";
    EXPECT_EQ(r.head.find(type) != std::string::npos, *c.type != 0) << r.head;
    EXPECT_NE(r.head.find("Cache-Control: no-cache\r\n"), std::string::npos) << r.head;
    if (c.status == 301) {
      EXPECT_NE(r.head.find("Location: /app/\r\n"), std::string::npos);
    }
    if (c.status == 405) {
      EXPECT_NE(r.head.find("Allow: GET, HEAD\r\n"), std::string::npos);
    }
    if (std::string_view(c.method) == "HEAD") {
      EXPECT_TRUE(r.body.empty());
    }
  }
  EXPECT_EQ(web.Answer("GET", "/app/core.wasm", "", "").body, page.wasm);
}

TEST(WebFiles, RevalidatesByETagAndCompressesForThoseWhoTakeGzip) {
  PageFolder page;
  auto loaded = server::WebFiles::Load(page.dir);
  ASSERT_TRUE(loaded);
  const auto& web = *loaded.value();
  const server::HttpReply first = web.Answer("GET", "/app/app.js", "", "");
  const size_t at = first.head.find("ETag: ");
  ASSERT_NE(at, std::string::npos);
  // Takes the value between "ETag: " (six characters) and the line end: with the header at 100 and
  // its line end at 130, that is 24 characters from 106. Quotes in the header are kept, as
  // If-None-Match needs them.
  const std::string etag = first.head.substr(at + 6, first.head.find("\r\n", at) - at - 6);
  // The tag must match as sent, in its weak form, as a later entry of a list, and through the
  // wildcard.
  for (const std::string& ifNoneMatch :
       {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
    const server::HttpReply again = web.Answer("GET", "/app/app.js", ifNoneMatch, "");
    EXPECT_EQ(again.status, 304) << ifNoneMatch;
    EXPECT_TRUE(again.body.empty());
  }
  EXPECT_EQ(web.Answer("GET", "/app/app.js", "\"other\"", "").status, 200);
  // Another file's tag does not match.
  EXPECT_EQ(web.Answer("GET", "/app/index.html", etag, "").status, 200);

  struct Coding {
    const char* acceptEncoding;
    bool gzip;
  };
  // Coding names compare without regard to case, "*" covers gzip when gzip is not named, and a
  // weight of zero refuses it however many decimals it has. No header at all, passed as an empty
  // string, means no compression.
  for (const Coding& c :
       {Coding{"gzip, deflate, br", true}, Coding{"GZIP", true}, Coding{"br;q=1, *;q=0.5", true},
        Coding{"gzip;q=0", false}, Coding{"gzip;q=0.000", false}, Coding{"br", false},
        Coding{"", false}, Coding{"identity", false}}) {
    SCOPED_TRACE(c.acceptEncoding);
    const server::HttpReply r = web.Answer("GET", "/app/app.js", "", c.acceptEncoding);
    EXPECT_EQ(r.head.find("Content-Encoding: gzip\r\n") != std::string::npos, c.gzip);
    // Expected on the uncompressed answers too: without it a shared cache could give one client's
    // coding to another.
    EXPECT_NE(r.head.find("Vary: Accept-Encoding\r\n"), std::string::npos);
    EXPECT_EQ(c.gzip ? Gunzip(std::string(r.body)) : std::string(r.body), page.script);
    if (c.gzip) {
      // The script is 3016 bytes, nearly all one letter, so the compressed body must stay under
      // 301 bytes.
      EXPECT_LT(r.body.size(), page.script.size() / 10);
    }
  }
}

TEST(WebFiles, RefusesAFolderWithoutItsPage) {
  const fs::path dir = fs::temp_directory_path() / ("tb-web-empty-" + std::to_string(::getpid()));
  Write(dir / "app.js", "x");
  // The first folder exists but has no index.html, the second does not exist; both give the same
  // error.
  EXPECT_EQ(server::WebFiles::Load(dir).failure().code, Error::NotFound);
  EXPECT_EQ(server::WebFiles::Load(dir / "none").failure().code, Error::NotFound);
  fs::remove_all(dir);
}

// Through the server: the page under /app/ and the dashboard's link to it,
// which a server without the page neither shows nor serves.
TEST(WebFiles, TheServerServesThePageAndTheDashboardLinksIt) {
  PageFolder page;
  const std::string link = "<a href=\"/app/\"";
  {
    server::ServerOptions options;
    options.webDir = page.dir;
    TestServer s("127.0.34.1", options);
    ASSERT_TRUE(s.started());
    const RawAnswer wasm =
        RawExchange("127.0.34.1", "GET /app/core.wasm HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(wasm.status, 200);
    EXPECT_EQ(wasm.headers.at("content-type"), "application/wasm");
    EXPECT_EQ(wasm.body, page.wasm);
    // %2e%2e is ".." percent-encoded, so this covers the path as it comes through the server's own
    // request parsing, unlike the direct calls to Answer above.
    const RawAnswer escape =
        RawExchange("127.0.34.1", "GET /app/%2e%2e/secret.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(escape.status, 404);
    const RawAnswer status = RawExchange("127.0.34.1", "GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(status.body.find(link), std::string::npos);
    EXPECT_NE(status.body.find("Участвовать в браузере"), std::string::npos);
  }
  TestServer plain("127.0.34.2");
  ASSERT_TRUE(plain.started());
  EXPECT_EQ(RawExchange("127.0.34.2", "GET /app/ HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
  EXPECT_EQ(RawExchange("127.0.34.2", "GET /status HTTP/1.1\r\nHost: x\r\n\r\n").body.find(link),
            std::string::npos);
  // A folder that is no page stops the server from opening.
  server::ServerOptions bad;
  bad.webDir = page.root / "missing";
  const fs::path never = fs::temp_directory_path() / "tb-web-never";
  EXPECT_FALSE(server::ContestServer::Open(never, SharedVerifier(), bad));
  EXPECT_FALSE(fs::exists(never));  // nothing made for a server that does not open
}

}  // namespace
}  // namespace tb::testing
