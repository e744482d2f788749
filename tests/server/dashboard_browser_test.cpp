// The dashboard page in a real browser (headless Chromium) against a test
// server on 127.0.4.5 with known uploads: the figures, the leaderboard
// rows, one chart point per history entry, the tiles that need a person in
// their order and every gallery picture must render, and the page must ask
// no other host for anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "imaging/suspicion.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

struct BrowserRun {
  std::string dom;
  std::string netLog;
  int status = -1;
};

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Loads url in a fresh headless Chromium and returns the DOM once the page
// has settled (its fetches and pictures done), with the browser's own log
// of every request it made. With screenshot set, also saves a picture.
BrowserRun LoadInChromium(const std::string& url, const std::filesystem::path& work,
                          const std::string& screenshot = {}) {
  const auto profile = work / "profile";
  const auto netLog = work / "net-log.json";
  const std::string host = url.substr(7, url.find(':', 7) - 7);  // http://HOST:5000/...
  std::string cmd = std::string("timeout 90 ") + kChromium +
                    " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                    " --disable-background-networking --disable-component-update --disable-sync"
                    " --disable-default-apps --disable-extensions --no-default-browser-check"
                    // Nothing may leave loopback, not even the browser's own
                    // background requests: names other than the test
                    // server's do not resolve, and any other host goes to a
                    // dead proxy.
                    " --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE " +
                    host +
                    "' --proxy-server=http://127.0.0.1:9"
                    " --user-data-dir='" +
                    profile.string() + "' --log-net-log='" + netLog.string() +
                    "' --virtual-time-budget=10000 --window-size=1280,2400";
  cmd += screenshot.empty() ? " --dump-dom" : " --screenshot='" + screenshot + "'";
  cmd += " '" + url + "' 2>'" + (work / "chromium.err").string() + "'";
  BrowserRun run;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.dom.append(buf, n);
    run.status = ::pclose(p);
  }
  run.netLog = ReadAll(netLog);
  return run;
}

// The URLs the browser fetched for the page at `base`: in its network log,
// the requests the page started (its origin as initiator) or made in its
// context (its host in the isolation key). The browser's own background
// requests (sign-in, updates), which belong to no page of ours, are left
// out.
std::vector<std::string> PageUrls(const std::string& netLog, const std::string& base) {
  static const std::regex initiator(R"re("initiator":"([^"]*)")re"),
      isolation(R"re("network_isolation_key":"([^"]*)")re"), url(R"re("url":"([^"]*)")re");
  const std::string host =
      base.substr(base.find("://") + 3, base.rfind(':') - base.find("://") - 3);
  std::vector<std::string> urls;
  std::istringstream lines(netLog);
  std::string line;
  std::smatch i, k, u;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, i, initiator) || !std::regex_search(line, u, url)) continue;
    const bool fromPage =
        std::string(i[1]).starts_with(base) || (std::regex_search(line, k, isolation) &&
                                                std::string(k[1]).find(host) != std::string::npos);
    if (fromPage) urls.push_back(u[1]);
  }
  return urls;
}

// The URLs of the log that are neither this server's nor local to the page.
std::vector<std::string> ForeignUrls(const std::vector<std::string>& urls,
                                     const std::string& base) {
  std::vector<std::string> foreign;
  for (const std::string& u : urls)
    if (!u.starts_with(base + "/") && !u.starts_with("data:") && !u.starts_with("about:"))
      foreign.push_back(u);
  return foreign;
}

std::string Attribute(const std::string& dom, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(dom, m, std::regex(pattern)) ? std::string(m[1]) : std::string();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DashboardBrowser, StatusPageRendersEverythingFromThisServerOnly) {
  ASSERT_TRUE(std::filesystem::exists(kChromium)) << "the chromium package is needed";
  TestServer s("127.0.4.5");
  ASSERT_TRUE(s.started());
  // A holds four tiles; B beats A on one of them and adds one of its own.
  std::vector<TileRecord> mine;
  for (uint32_t tile : {10u, 11u, 12u, 13u})
    mine.push_back(ScoredRecord(tile, 0, {0, 0, 0}, {1, 0, 0, 0}));
  ASSERT_EQ(
      s.Post(kUuidA, BodyWith({{10, mine[0]}, {11, mine[1]}, {12, mine[2]}, {13, mine[3]}})).status,
      200);
  TileRecord better;
  for (uint16_t rank = 0; rank < 200; ++rank) {
    better = ScoredRecord(10, 1, {0x21, 0, 0}, {rank, uint16_t(rank / 7), 0, 0});
    if (better.score < mine[0].score) break;
  }
  ASSERT_LT(better.score, mine[0].score);
  ASSERT_EQ(
      s.Post(kUuidB, BodyWith({{10, better}, {20, ScoredRecord(20, 0, {0, 0, 0}, {5, 0, 0, 0})}}))
          .body.substr(0, 21),
      "accepted 2 rejected 0");

  // The bests that need a person, most suspicious first, as the server
  // measures them in the background.
  std::vector<std::pair<double, uint32_t>> suspects;
  for (const auto& [tile, record] :
       {std::pair{10u, better}, std::pair{11u, mine[1]}, std::pair{12u, mine[2]},
        std::pair{13u, mine[3]}, std::pair{20u, ScoredRecord(20, 0, {0, 0, 0}, {5, 0, 0, 0})}})
    if (const double m = SharedVerifier()->Suspicion(tile, record).value(); NeedsPerson(m))
      suspects.emplace_back(-m, tile);
  std::stable_sort(suspects.begin(), suspects.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_FALSE(suspects.empty());
  s->WaitForSuspects();

  const auto work = MakeTempDir("tb-dashboard-browser");
  const std::string base = "http://" + s.address() + ":5000";
  const BrowserRun run = LoadInChromium(base + "/status", work);
  ASSERT_EQ(run.status, 0) << ReadAll(work / "chromium.err");
  const std::string& dom = run.dom;
  SCOPED_TRACE(dom);

  // The figures (five tiles evaluated, three uploads, two contributors).
  EXPECT_NE(dom.find(R"(id="tiles">8)"
                     "\u202f"
                     "701<"),
            std::string::npos);  // grouped
  EXPECT_NE(dom.find(R"(id="evaluated">5<)"), std::string::npos);
  EXPECT_NE(dom.find(R"(id="uploads">2<)"), std::string::npos);
  EXPECT_NE(dom.find(R"(id="contributors">2<)"), std::string::npos);
  EXPECT_EQ(Attribute(dom, R"re(id="bar-evaluated" style="width: ([0-9.]+)%)re").substr(0, 5),
            "0.057");
  // The leaderboard: A (three tiles) above B (two), by label only.
  const std::string leaders = Attribute(dom, R"re(<tbody>([\s\S]*?)</tbody>)re");
  EXPECT_EQ(Count(leaders, "<tr>"), 2u);
  EXPECT_LT(leaders.find("0123ABCD"), leaders.find("FEDCBA98"));
  EXPECT_EQ(dom.find("89ABCDEF"), std::string::npos);
  // The chart: one point per history entry (six changes of a best).
  const std::string points = Attribute(dom, R"re(id="chart-exact" points="([^"]*)")re");
  EXPECT_EQ(Count(points, ","), 6u) << points;
  EXPECT_EQ(Attribute(dom, R"re(<svg id="chart"[^>]*data-points="(\d+)")re"), "6");
  // The galleries: five worst and five latest tiles, every picture loaded.
  EXPECT_EQ(Count(dom, "class=\"tile\""), 10u);
  EXPECT_EQ(Attribute(dom, R"re(data-images="(\d+)")re"), "20");
  EXPECT_EQ(Attribute(dom, R"re(data-images-loaded="(\d+)")re"), "20");
  EXPECT_EQ(Attribute(dom, R"re(data-images-failed="(\d+)")re"), "0");

  // The tiles that need a person, in their order, every picture loaded.
  const std::string listed =
      Attribute(dom, R"re(<div class="gallery" id="suspects">([\s\S]*?)</div>)re");
  EXPECT_EQ(Count(listed, "class=\"tile suspect\""), suspects.size());
  size_t at = 0;
  for (const auto& [minus, tile] : suspects) {
    const size_t found = listed.find("№" + std::to_string(tile) + " · подозрение", at);
    EXPECT_NE(found, std::string::npos) << tile;
    at = found == std::string::npos ? at : found;
  }
  EXPECT_NE(dom.find("нужен человек: " + std::to_string(suspects.size()) + " из 5 проверенных."),
            std::string::npos);
  EXPECT_EQ(Attribute(dom, R"re(data-suspect-images="(\d+)")re"),
            std::to_string(2 * suspects.size()));
  EXPECT_EQ(Attribute(dom, R"re(data-suspect-images-loaded="(\d+)")re"),
            std::to_string(2 * suspects.size()));
  EXPECT_EQ(Attribute(dom, R"re(data-suspect-images-failed="(\d+)")re"), "0");

  // Nothing but this server was asked for anything.
  const auto urls = PageUrls(run.netLog, base);
  EXPECT_FALSE(urls.empty()) << "no network log";
  EXPECT_EQ(ForeignUrls(urls, base), std::vector<std::string>{});
  const std::set<std::string> fetched(urls.begin(), urls.end());
  std::vector<std::string> expected = {"/status", "/api/status", "/api/leaderboard", "/api/gallery",
                                       "/api/suspects"};
  for (uint32_t tile : {10u, 11u, 12u, 13u, 20u})
    for (const char* picture : {"target", "composite"})
      expected.push_back("/tile/" + std::to_string(tile) + "/" + picture + ".png");
  for (const std::string& path : expected) EXPECT_TRUE(fetched.count(base + path)) << path;

  // A picture of the page for people (README), when asked for.
  if (const char* shot = std::getenv("TB_DASHBOARD_SCREENSHOT"))
    LoadInChromium(base + "/status", MakeTempDir("tb-dashboard-shot"), shot);
  std::filesystem::remove_all(work);
}

TEST(DashboardBrowser, TilePageShowsBothPicturesAndTheRecord) {
  ASSERT_TRUE(std::filesystem::exists(kChromium)) << "the chromium package is needed";
  TestServer s("127.0.4.6");
  ASSERT_TRUE(s.started());
  const TileRecord r = ScoredRecord(42, 1, {0x45, 0, 0}, {4, 9, 0, 0});  // half, set 2, 90°
  ASSERT_EQ(s.Post(kUuidB, BodyWith({{42, r}})).body.substr(0, 21), "accepted 1 rejected 0");
  const auto work = MakeTempDir("tb-dashboard-tile");
  const std::string base = "http://" + s.address() + ":5000";
  const BrowserRun run = LoadInChromium(base + "/tile/42", work);
  ASSERT_EQ(run.status, 0) << ReadAll(work / "chromium.err");
  SCOPED_TRACE(run.dom);
  EXPECT_NE(run.dom.find("<h1>Тайл №42</h1>"), std::string::npos);
  EXPECT_NE(run.dom.find("<th>Ошибка</th><td>" + std::to_string(r.score) + "</td>"),
            std::string::npos);
  EXPECT_NE(run.dom.find("<th>Держатель</th><td>FEDCBA98</td>"), std::string::npos);
  EXPECT_NE(run.dom.find("<th>Слоёв</th><td>2</td>"), std::string::npos);
  EXPECT_NE(run.dom.find("<th>Маска 1</th><td>Половина, Орсан, 90°</td>"), std::string::npos);
  EXPECT_NE(run.dom.find("<th>Ранг, верхний правый</th><td>9</td>"), std::string::npos);
  const auto urls = PageUrls(run.netLog, base);
  EXPECT_EQ(ForeignUrls(urls, base), std::vector<std::string>{});
  for (const char* picture : {"/tile/42/target.png", "/tile/42/composite.png"})
    EXPECT_NE(std::find(urls.begin(), urls.end(), base + picture), urls.end()) << picture;
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace tb::testing
