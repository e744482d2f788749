// The dashboard over HTTP beside the exchange (loopback 127.0.4.1-9): the
// JSON answers after known uploads, across a restart, strict paths and
// methods, the list of tiles that need a person, and the tile pictures
// with their cache.
#include "server/dashboard_api.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/suspicion.h"
#include "server/dashboard.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

// Each extra header must bring its own line end, because the blank line that closes the request
// head is added right after them.
RawAnswer Request(const std::string& address, const std::string& method, const std::string& target,
                  const std::string& extraHeaders = "") {
  return RawExchange(address, method + " " + target + " HTTP/1.0\r\nHost: " + address +
                                  ":5000\r\n" + extraHeaders + "\r\n");
}

// Times vary from run to run: each becomes "T".
std::string WithoutTimes(const std::string& json) {
  // The pattern includes the quotes and wants a whole UTC time to the second, so a time in another
  // form stays in the text and fails the comparison. A null is left as it is.
  static const std::regex time(R"re("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")re");
  return std::regex_replace(json, time, "\"T\"");
}

// Records for the tile, best (lowest score) first, all with distinct scores.
std::vector<TileRecord> RecordsByScore(uint32_t tile) {
  // Only the first rank varies, and a record whose score is already present is dropped, so up to
  // 30 remain. Distinct scores make element 0 strictly better than element 1, which the tests rely
  // on to know which upload wins.
  std::vector<TileRecord> out;
  for (uint16_t rank = 0; rank < 30; ++rank) {
    TileRecord r = ScoredRecord(tile, 0, {0, 0, 0}, {rank, 0, 0, 0});
    if (std::none_of(out.begin(), out.end(),
                     [&](const TileRecord& o) { return o.score == r.score; }))
      out.push_back(r);
  }
  std::sort(out.begin(), out.end(),
            [](const TileRecord& a, const TileRecord& b) { return a.score < b.score; });
  return out;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Reads with libpng's simplified API. The first call reads the header, so the output format must
// be set after it and before the buffer size is computed. Either failure returns an empty picture
// with width 0, which then differs from the expected one.
Pixels DecodePng(const std::string& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Pixels out;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return out;
  png.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = int(png.width);
  out.height = int(png.height);
  return out;
}

TEST(DashboardApi, AnswersFromKnownUploadsAndAfterARestart) {
  TestServer s("127.0.4.1");
  ASSERT_TRUE(s.started());
  const auto r10 = RecordsByScore(10), r11 = RecordsByScore(11);
  // The scenario needs a best and a second-best record for both tiles.
  ASSERT_GE(r10.size(), 2u);
  ASSERT_GE(r11.size(), 2u);
  // A: tiles 10 and 11. B: a better 10, a worse 11, then nothing new.
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{10, r10[1]}, {11, r11[0]}})).body.substr(0, 21),
            "accepted 2 rejected 0");
  // The 21 characters are exactly the length of "accepted 1 rejected 0"; the rest of the answer is
  // ignored. B's worse record for tile 11 counts neither as accepted nor as rejected.
  ASSERT_EQ(s.Post(kUuidB, BodyWith({{10, r10[0]}, {11, r11[1]}})).body.substr(0, 21),
            "accepted 1 rejected 0");
  // An upload that changes nothing is still counted, which is why the status below expects 3
  // uploads.
  ASSERT_EQ(s.Post(kUuidB, EmptyBody()).body.substr(0, 21), "accepted 0 rejected 0");

  // The first score is widened so that the addition is done in 64 bits. Only the current bests
  // count: B's record for tile 10 and A's for tile 11.
  const std::string sum = std::to_string(uint64_t(r10[0].score) + r11[0].score);
  const std::string expectedStatus = R"({"tiles":8701,"evaluated":2,"exact":0,"scoreSum":)" + sum +
                                     R"(,"uploads":3,"contributors":2,"updated":"T"})";
  // A improved two tiles but holds one, since B took tile 10: losing a tile lowers tilesHeld and
  // leaves improvements alone. Contributors appear by 8 characters of their identity.
  const std::string expectedLeaders =
      R"([{"contributor":"0123ABCD","tilesHeld":1,"improvements":2,"exact":0,"lastUpload":"T"},)"
      R"({"contributor":"FEDCBA98","tilesHeld":1,"improvements":1,"exact":0,"lastUpload":"T"}])";
  // There is one point for each accepted record, not for each upload. A's upload gives two points,
  // with 1 and then 2 tiles evaluated; B's gives one, where only the sum falls; the empty upload
  // gives none.
  const std::string expectedHistory =
      R"([{"time":"T","exact":0,"evaluated":1,"scoreSum":)" + std::to_string(r10[1].score) +
      R"(},{"time":"T","exact":0,"evaluated":2,"scoreSum":)" +
      std::to_string(uint64_t(r10[1].score) + r11[0].score) +
      R"(},{"time":"T","exact":0,"evaluated":2,"scoreSum":)" + sum + "}]";
  // The record has one layer, so the masks are an empty list, while all four ranks are listed.
  const std::string expectedTile = R"({"tile":10,"score":)" + std::to_string(r10[0].score) +
                                   R"(,"holder":"FEDCBA98","since":"T","record":")" +
                                   server::RecordHex(r10[0]) +
                                   R"(","layers":1,"permutation":0,"masks":[],"ranks":[)" +
                                   std::to_string(r10[0].ranks[0]) + ",0,0,0]}";

  // Both rounds compare against the same strings, so anything the dashboard fails to rebuild from
  // stored data after the restart shows up in the second round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "live" : "after a restart");
    auto get = [&](const std::string& target) {
      RawAnswer a = Request(s.address(), "GET", target);
      EXPECT_EQ(a.status, 200) << target;
      EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8") << target;
      return WithoutTimes(a.body);
    };
    EXPECT_EQ(get("/api/status"), expectedStatus);
    EXPECT_EQ(get("/api/leaderboard"), expectedLeaders);
    EXPECT_EQ(get("/api/history"), expectedHistory);
    // With two points asked for, the first and the last stay and the middle one is dropped.
    EXPECT_EQ(get("/api/history?points=2"),
              R"([{"time":"T","exact":0,"evaluated":1,"scoreSum":)" + std::to_string(r10[1].score) +
                  R"(},{"time":"T","exact":0,"evaluated":2,"scoreSum":)" + sum + "}]");
    EXPECT_EQ(get("/api/tile/10"), expectedTile);
    // Nobody uploaded tile 12, so holder and since are null. Its score is 1073741824, or
    // 0x40000000, which appears at the end of the record as the little-endian bytes 00 00 00 40.
    EXPECT_EQ(get("/api/tile/12"),
              R"({"tile":12,"score":1073741824,"holder":null,"since":null,)"
              R"("record":"00000000000000000000000000000040","layers":1,"permutation":0,)"
              R"("masks":[],"ranks":[0,0,0,0]})");
    // Tiles without an upload are in neither list. In "latest", tile 10 comes first because B
    // replaced it after A had set tile 11.
    EXPECT_EQ(get("/api/gallery"),
              R"({"worst":[{"tile":11,"score":)" + std::to_string(r11[0].score) +
                  R"(,"holder":"0123ABCD","since":"T"},{"tile":10,"score":)" +
                  std::to_string(r10[0].score) +
                  R"(,"holder":"FEDCBA98","since":"T"}],"latest":[{"tile":10,"score":)" +
                  std::to_string(r10[0].score) +
                  R"(,"holder":"FEDCBA98","since":"T"},{"tile":11,"score":)" +
                  std::to_string(r11[0].score) + R"(,"holder":"0123ABCD","since":"T"}]})");
    // The full identity never leaves the server.
    for (const char* t : {"/api/leaderboard", "/api/gallery", "/api/tile/10", "/tile/10"})
      EXPECT_EQ(Request(s.address(), "GET", t).body.find("89ABCDEF"), std::string::npos) << t;
    // The composite is made from the stored best, so it must also be available after the restart.
    // A PNG file begins with a non-letter byte, hence the comparison from offset 1.
    RawAnswer png = Request(s.address(), "GET", "/tile/10/composite.png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.headers["content-type"], "image/png");
    EXPECT_EQ(png.body.substr(1, 3), "PNG");
    ASSERT_TRUE(s.Restart());
  }
}

TEST(DashboardApi, StrictPathsAndMethodsLeaveTheExchangeAlone) {
  TestServer s("127.0.4.2");
  ASSERT_TRUE(s.started());
  // Tile numbers are taken only in their plain decimal form within 0..8700: a leading zero, a
  // sign, trailing characters or the escaped digit %35 give 404. Errors keep the kind of their
  // path, JSON below /api and HTML elsewhere. A points value of zero, a non-number or a repeated
  // parameter gives 400, while one far above the available history is accepted.
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* type;  // content-type prefix
  } cases[] = {
      {"GET", "/status", 200, "text/html"},
      {"HEAD", "/api/status", 200, "application/json"},
      {"GET", "/tile/0", 200, "text/html"},
      {"GET", "/tile/8700", 200, "text/html"},
      {"GET", "/api/tile/0", 200, "application/json"},
      {"GET", "/api/tile/8700", 200, "application/json"},
      {"GET", "/api/tile/8701", 404, "application/json"},
      {"GET", "/api/tile/-1", 404, "application/json"},
      {"GET", "/api/tile/01", 404, "application/json"},
      {"GET", "/api/tile/1x", 404, "application/json"},
      {"GET", "/api/tile/99999999999999999999", 404, "application/json"},
      {"GET", "/api/tile/", 404, "application/json"},
      {"GET", "/api/tile/5/", 404, "application/json"},
      {"GET", "/api/tile/%35", 404, "application/json"},
      {"GET", "/api/nothing", 404, "application/json"},
      {"GET", "/api", 404, "application/json"},
      {"GET", "/tile/abc", 404, "text/html"},
      {"GET", "/tile/5/other.png", 404, "text/html"},
      {"GET", "/tile/5/target.png/", 404, "text/html"},
      {"GET", "/tile/5000/target.png", 404, "text/html"},  // no target in the fixture
      {"GET", "/tile/5/composite.png", 404, "text/html"},  // no best yet
      {"GET", "/tile/5/target.png", 200, "image/png"},
      {"GET", "/status/", 404, "text/html"},
      {"GET", "/api/history?points=0", 400, "application/json"},
      {"GET", "/api/history?points=x", 400, "application/json"},
      {"GET", "/api/history?points=5&points=6", 400, "application/json"},
      {"GET", "/api/history?points=99999", 200, "application/json"},
      {"POST", "/status", 405, "text/html"},
      {"PUT", "/api/status", 405, "application/json"},
      {"DELETE", "/tile/5", 405, "text/html"},
      {"POST", "/api/tile/5", 405, "application/json"},
  };
  for (const Case& c : cases) {
    // Methods with a body say it is empty (else the server waits for its end).
    const bool body = std::string_view(c.method) != "GET" && std::string_view(c.method) != "HEAD";
    const RawAnswer a =
        Request(s.address(), c.method, c.target, body ? "Content-Length: 0\r\n" : "");
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    // The answer is const and looking up a header with [] may insert it, so the lookups work on a
    // copy.
    auto headers = a.headers;
    EXPECT_TRUE(headers["content-type"].starts_with(c.type))
        << c.method << " " << c.target << ": " << headers["content-type"];
    // The policy is expected on each answer in the table, errors and pictures included.
    EXPECT_TRUE(headers["content-security-policy"].starts_with("default-src 'none'")) << c.target;
    if (c.status == 405) {
      EXPECT_EQ(headers["allow"], "GET, HEAD") << c.target;
    }
    // HEAD has the status and headers of a GET but no body.
    if (std::string(c.method) == "HEAD") {
      EXPECT_EQ(a.body, "") << c.target;
    }
  }
  // A refused method with a body.
  const RawAnswer post = RawExchange(
      s.address(), "POST /status HTTP/1.0\r\nContent-Length: 10\r\n\r\n" + std::string(10, 'x'));
  // The refusal must also come back properly when the request carries ten real bytes.
  EXPECT_EQ(post.status, 405);

  // The exchange on "/" is untouched: the table, and an upload after all this.
  const RawAnswer table = s.Get();
  EXPECT_EQ(table.status, 200);
  // The full table size shows that "/" still answers with records rather than a dashboard page.
  EXPECT_EQ(table.body.size(), kRecordTableBytes);
  const TileRecord r = ScoredRecord(7, 0, {0, 0, 0}, {3, 0, 0, 0});
  // Tile 7 had no record until now, so one acceptance is expected if the requests above left the
  // table unchanged.
  EXPECT_EQ(s.Post(kUuidA, BodyWith({{7, r}})).body.substr(0, 21), "accepted 1 rejected 0");
  const std::string after = s.Get().body;
  EXPECT_EQ(RecordAt(std::vector<uint8_t>(after.begin(), after.end()), 7), r);
  // Other paths outside the dashboard stay the exchange's 404.
  EXPECT_EQ(Request(s.address(), "GET", "/other").status, 404);
}

// The fixture's dataset with the targets of some tiles made the composites
// of given records, so that those records are right breakdowns (score 0,
// suspicion 0); the other tiles are noise, where any breakdown is wrong.
struct CraftedDataset {
  std::filesystem::path dir = MakeTempDir("tb-suspects-dataset");
  std::shared_ptr<const server::ScoreVerifier> verifier;

  explicit CraftedDataset(std::initializer_list<std::pair<uint32_t, TileRecord>> exact) {
    WriteFixtureDataset(dir, {});
    auto data = LoadDataset(dir);
    if (!data) throw std::runtime_error("the fixture does not load");
    for (const auto& [tile, record] : exact)
      WritePng(
          dir / TargetTilePath(tile),
          ComposeTile(ResolveTileLayers(data.value()->nearest, tile, record), data.value()->views));
    verifier = server::ScoreVerifier::Load(dir).value();
  }
  ~CraftedDataset() { std::filesystem::remove_all(dir); }

  TileRecord Scored(uint32_t tile, TileRecord r) const {
    r.score = verifier->Score(tile, r);
    return r;
  }
  double Suspicion(uint32_t tile, const TileRecord& r) const {
    return verifier->Suspicion(tile, r).value();
  }
};

// {"tile":T,...,"suspicion":S} of the list as the server gives it.
std::string SuspectJson(uint32_t tile, const TileRecord& r, const char* holder, double suspicion) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3f", suspicion);
  return R"({"tile":)" + std::to_string(tile) + R"(,"score":)" + std::to_string(r.score) +
         R"(,"holder":")" + holder + R"(","since":"T","suspicion":)" + s + "}";
}

TEST(DashboardApi, SuspectsListTheTilesThatNeedAPersonMostSuspiciousFirst) {
  TileRecord right5, right10;
  right5.ranks = {3, 0, 0, 0};
  right10.setLayerCountIndex(1);
  right10.masks[0].value = 0x21;
  right10.ranks = {4, 9, 0, 0};
  const CraftedDataset data({{5, right5}, {10, right10}});
  right5 = data.Scored(5, right5);
  right10 = data.Scored(10, right10);
  ASSERT_EQ(right5.score, 0u);
  ASSERT_EQ(right10.score, 0u);
  TileRecord wrong10 = right10;
  wrong10.ranks[1] = 10;
  wrong10 = data.Scored(10, wrong10);
  const TileRecord noise11 = data.Scored(11, {});
  ASSERT_TRUE(NeedsPerson(data.Suspicion(10, wrong10)));
  ASSERT_TRUE(NeedsPerson(data.Suspicion(11, noise11)));

  TestServer s("127.0.4.3", {}, {}, data.verifier);
  ASSERT_TRUE(s.started());
  auto suspects = [&] {
    s->WaitForSuspects();
    RawAnswer a = Request(s.address(), "GET", "/api/suspects");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-type"], "application/json; charset=utf-8");
    return WithoutTimes(a.body);
  };
  EXPECT_EQ(suspects(), R"({"judged":0,"needPerson":0,"waiting":0,"tiles":[]})");

  // A right breakdown stays out of the list; the two wrong ones are in it,
  // the more suspicious first.
  ASSERT_EQ(
      s.Post(kUuidA, BodyWith({{5, right5}, {10, wrong10}, {11, noise11}})).body.substr(0, 21),
      "accepted 3 rejected 0");
  std::vector<std::string> listed = {
      SuspectJson(10, wrong10, "0123ABCD", data.Suspicion(10, wrong10)),
      SuspectJson(11, noise11, "0123ABCD", data.Suspicion(11, noise11))};
  if (data.Suspicion(11, noise11) > data.Suspicion(10, wrong10)) std::swap(listed[0], listed[1]);
  EXPECT_EQ(suspects(), R"({"judged":3,"needPerson":2,"waiting":0,"tiles":[)" + listed[0] + "," +
                            listed[1] + "]}");

  // The right breakdown of 10 becomes its best: measured again, it leaves.
  ASSERT_EQ(s.Post(kUuidB, BodyWith({{10, right10}})).body.substr(0, 21), "accepted 1 rejected 0");
  const std::string one = R"({"judged":3,"needPerson":1,"waiting":0,"tiles":[)" +
                          SuspectJson(11, noise11, "0123ABCD", data.Suspicion(11, noise11)) + "]}";
  EXPECT_EQ(suspects(), one);
  // Made again from the stored bests at start.
  ASSERT_TRUE(s.Restart());
  EXPECT_EQ(suspects(), one);

  // More tiles than the list shows: the first of them, most suspicious first.
  std::vector<uint8_t> many = EmptyBody();
  std::vector<double> measures = {data.Suspicion(11, noise11)};
  for (uint32_t tile = 100; tile < 200; ++tile) {
    const TileRecord r = data.Scored(tile, {});
    EncodeRecord(r, many.data() + tile * kRecordBytes);
    measures.push_back(data.Suspicion(tile, r));
  }
  ASSERT_EQ(s.Post(kUuidB, many).status, 200);
  const size_t need = size_t(
      std::count_if(measures.begin(), measures.end(), [](double m) { return NeedsPerson(m); }));
  ASSERT_GT(need, server::Dashboard::kSuspectsShown);
  const std::string json = suspects();
  EXPECT_TRUE(json.starts_with(R"({"judged":103,"needPerson":)" + std::to_string(need) + ","))
      << json;
  std::vector<double> shown;
  static const std::regex suspicion(R"re("suspicion":([0-9.]+))re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), suspicion);
       it != std::sregex_iterator(); ++it)
    shown.push_back(std::stod((*it)[1]));
  EXPECT_EQ(shown.size(), server::Dashboard::kSuspectsShown);
  EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
  EXPECT_NEAR(shown.front(), *std::max_element(measures.begin(), measures.end()), 0.0005);
}

TEST(DashboardPictures, AreTheCoresPicturesCachedUntilTheBestChanges) {
  RecordTable empty;
  FillEmpty(empty);
  // The dashboard is driven directly, without a server, so that its count of made pictures can be
  // read. It starts from an empty table and learns of records only through Apply.
  server::Dashboard d(SharedVerifier(), empty, server::DashboardSeed{});
  const auto records = RecordsByScore(20);
  // Each call applies a batch of one upload that changes tile 20 alone.
  auto upload = [&](const TileRecord& r) {
    server::UploadEntry u;
    u.uuid = kUuidA;
    u.changes.push_back({20, r});
    d.Apply({{u}});
  };
  // The second-best record goes first, leaving a better one for the change further down.
  upload(records[1]);

  auto composite = d.Answer("GET", "/tile/20/composite.png");
  ASSERT_EQ(composite.status, 200);
  // The expected picture comes straight from the verifier. Decoded pixels are compared rather than
  // file bytes, so the PNG compression does not matter.
  const RgbImage expected = SharedVerifier()->Composite(20, records[1]);
  Pixels got = DecodePng(*composite.body);
  EXPECT_EQ(got.width, expected.width);
  EXPECT_EQ(got.rgb, expected.rgb);
  // Taken after the first request, so later comparisons count only the pictures made from here on.
  const uint64_t made = d.pictures().made();
  // Gives an empty string when the answer has no ETag.
  auto etag = [](const server::DashboardAnswer& a) {
    for (const auto& [name, value] : a.headers)
      if (name == "ETag") return value;
    return std::string();
  };
  const std::string tag = etag(composite);

  // Again: the same bytes from the cache; a client holding them gets 304.
  EXPECT_EQ(d.Answer("GET", "/tile/20/composite.png").body, composite.body);
  EXPECT_EQ(d.Answer("GET", "/tile/20/composite.png", tag).status, 304);
  // Neither the repeated request nor the 304 may make a picture again.
  EXPECT_EQ(d.pictures().made(), made);

  // A better record: a new picture, a new tag.
  upload(records[0]);
  // Sends the old tag on purpose: a 200 shows that a client holding the previous picture is given
  // the new one and not told that its copy is current.
  auto changed = d.Answer("GET", "/tile/20/composite.png", tag);
  ASSERT_EQ(changed.status, 200);
  EXPECT_NE(etag(changed), tag);
  EXPECT_EQ(DecodePng(*changed.body).rgb, SharedVerifier()->Composite(20, records[0]).rgb);
  // Exactly one more picture: the new best is drawn once, and nothing else is redrawn.
  EXPECT_EQ(d.pictures().made(), made + 1);

  auto target = d.Answer("GET", "/tile/20/target.png");
  ASSERT_EQ(target.status, 200);
  const ImageView t = SharedVerifier()->Target(20);
  got = DecodePng(*target.body);
  // The view holds a pointer and a length, so its bytes are copied into a vector to compare them
  // with the decoded pixels.
  EXPECT_EQ(got.rgb, std::vector<uint8_t>(t.rgb, t.rgb + t.bytes()));
}

}  // namespace
}  // namespace tb::testing
