// Slow and hostile clients against the server program: connections that
// trickle their header, a body that never ends, Content-Lengths that lie,
// oversized headers. The server sheds each within its bounds (each wait
// 5 s, each connection --deadline), stores nothing of them, and goes on
// serving the others meanwhile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"

namespace tb::reliability {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kDeadlineSeconds = 4;
// Far above the bounds (5 s per wait, 4 s per connection), for a loaded
// machine; the point is that the connection ends at all.
constexpr seconds kShedWithin{30};

// The hostile clients come from an address of their own: the server
// limits connections per address, and the normal client is another one.
constexpr const char* kHostileSource = "127.0.3.59";

class Client {
 public:
  explicit Client(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, kHostileSource, &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5000);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  // False once the server has closed or reset the connection.
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return true;  // server not reading: keep the rest
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }
  // Reads without blocking; false once the server has closed.
  bool Poll() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        answer_.append(buf, size_t(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  int Status() const {
    return answer_.rfind("HTTP/1.", 0) == 0 && answer_.size() > 12 ? std::atoi(answer_.c_str() + 9)
                                                                   : 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string answer_;
};

// Drives the clients with `step` (called about every 300 ms with the
// client's index, false once it has nothing more to send) until every
// one is closed by the server or the time runs out. The normal client
// downloads meanwhile; returns how many downloads succeeded.
struct Outcome {
  bool allShed = false;
  int downloads = 0;
  int downloadFailures = 0;
  std::vector<int> statuses;
};

template <class Step>
Outcome Drive(const std::string& address, std::vector<std::unique_ptr<Client>>& clients,
              Step step) {
  Outcome out;
  std::atomic<bool> done{false};
  std::thread normal([&] {
    while (!done) {
      (Download(address).ok() ? out.downloads : out.downloadFailures)++;
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  std::vector<bool> open(clients.size(), true);
  const auto end = Clock::now() + kShedWithin;
  for (int tick = 0; Clock::now() < end; ++tick) {
    size_t stillOpen = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!open[i]) continue;
      if (!clients[i]->Poll() || !step(i, tick, *clients[i])) {
        // Closed by the server, or a send failed because it was.
        open[i] = clients[i]->Poll();
      }
      stillOpen += open[i];
    }
    if (stillOpen == 0) {
      out.allShed = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(300));
  }
  done = true;
  normal.join();
  for (auto& c : clients) out.statuses.push_back(c->Status());
  return out;
}

std::string Head(const std::string& extra) {
  return "POST / HTTP/1.0\r\nUuid: 0123ABCD-89ABCDEF-00000000-FFFFFFFF\r\n" + extra + "\r\n";
}

class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test its own address: the test runner may run them side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* address = name.rfind("Trickling", 0) == 0  ? "127.0.3.40"
                          : name.rfind("BodyThat", 0) == 0 ? "127.0.3.41"
                                                           : "127.0.3.42";
    launch_ = FreshLaunch(address);
    launch_.deadlineSeconds = kDeadlineSeconds;
    ASSERT_TRUE(server_.Start(launch_)) << server_.Log();
    auto table = Download(launch_.address);
    ASSERT_TRUE(table.ok());
    before_ = table.value();
  }
  void TearDown() override {
    // Nothing of them was stored, and honest uploads still go through.
    auto after = Download(launch_.address);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value(), before_);
    const UploadWorkload workload(Verifier(), kLastTarget);
    std::mt19937 rng(3);
    const auto records = workload.RandomUpload(4, rng);
    EXPECT_TRUE(Upload(launch_.address, 9, UploadWorkload::TableOf(records)).ok());
    EXPECT_EQ(server_.Stop(), 0);
  }
  std::vector<std::unique_ptr<Client>> Open(int n) {
    std::vector<std::unique_ptr<Client>> v;
    for (int i = 0; i < n; ++i) {
      v.push_back(std::make_unique<Client>(launch_.address));
      EXPECT_TRUE(v.back()->connected());
    }
    return v;
  }

  ServerLaunch launch_;
  ServerProcess server_;
  RecordTable before_;
};

TEST_F(HostileClients, TricklingHeadersAreCutOffAndOthersServed) {
  auto clients = Open(40);
  const std::string request = "GET / HTTP/1.0\r\nX-Slow: " + std::string(400, 'a');
  const Outcome o = Drive(launch_.address, clients, [&](size_t, int tick, Client& c) {
    return c.Send(std::string(1, request[size_t(tick) % request.size()]));
  });
  EXPECT_TRUE(o.allShed);
  EXPECT_GT(o.downloads, 0);
  EXPECT_EQ(o.downloadFailures, 0);
  std::printf("40 trickling connections shed; %d downloads served meanwhile\n", o.downloads);
}

TEST_F(HostileClients, BodyThatNeverEndsIsCutOff) {
  auto clients = Open(8);
  for (auto& c : clients) c->Send(Head("Content-Length: 139216\r\n"));
  const Outcome o = Drive(launch_.address, clients,
                          [&](size_t, int, Client& c) { return c.Send(std::string(100, '\0')); });
  EXPECT_TRUE(o.allShed);
  EXPECT_GT(o.downloads, 0);
  EXPECT_EQ(o.downloadFailures, 0);
  for (int s : o.statuses) EXPECT_NE(s, 200);
}

TEST_F(HostileClients, LyingLengthsAndOversizedHeadersAreRefused) {
  auto clients = Open(5);
  const std::string table(kRecordTableBytes, '\0');
  // Claims a table, sends a little, then waits.
  clients[0]->Send(Head("Content-Length: 139216\r\n") + std::string(500, '\0'));
  // Claims a record, sends a whole table.
  clients[1]->Send(Head("Content-Length: 16\r\n") + table);
  // Claims a terabyte.
  clients[2]->Send(Head("Content-Length: 1000000000000\r\n") + table);
  // A megabyte of header lines.
  std::string big = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 1024; ++i)
    big += "X-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
  clients[3]->Send(big + "\r\n");
  // One header line longer than any buffer.
  clients[4]->Send("GET / HTTP/1.0\r\nX: " + std::string(1 << 20, 'c') + "\r\n\r\n");
  const Outcome o = Drive(launch_.address, clients, [](size_t, int, Client&) { return true; });
  EXPECT_TRUE(o.allShed);
  EXPECT_EQ(o.downloadFailures, 0);
  for (int s : o.statuses) EXPECT_NE(s, 200);
}

}  // namespace
}  // namespace tb::reliability
