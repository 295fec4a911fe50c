// Bulk transfer over loopback TLS to `openssl s_server`: the crypto layer's
// filter over the OpenSSL back-end against OpenSSL's own client (SSL_write on
// a socket) moving the same bytes to the same server.
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Filter.hpp"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each pass of both benchmarks sends this much, 1 MiB, and the byte rate is computed from it.
constexpr std::size_t kChunk = 1 << 20;

int connectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // On failure the descriptor is closed here and -1 returned, so a caller owns a descriptor just
  // when the result is not negative.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  // Switches off the delay of small segments, so that the short end of a transfer is not held back
  // waiting for an acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// One s_server for the whole run, its output thrown away.
struct Server {
  // Makes a key and certificate, starts the server as a child process and waits until it accepts.
  // Any failure leaves ready false, which the benchmarks check before connecting.
  Server() {
    char dir[] = "/tmp/qesa-bench-tls-XXXXXX";
    path = ::mkdtemp(dir);
    std::string const cmd = "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 1 -subj /CN=localhost -keyout " +
                            path + "/k.pem -out " + path + "/c.pem >/dev/null 2>&1";
    // Leaving here keeps pid at -1, so the destructor has no process to stop but still removes the
    // directory.
    if (std::system(cmd.c_str()) != 0) return;
    // The port lies between 20000 and 39999 and depends on the process id, so runs side by side
    // tend to differ; process 45123 gets 25123.
    port = static_cast<std::uint16_t>(20000 + ::getpid() % 20000);
    pid = ::fork();
    if (pid == 0) {
      std::string const accept = "127.0.0.1:" + std::to_string(port);
      std::string const cert = path + "/c.pem";
      std::string const key = path + "/k.pem";
      int null = ::open("/dev/null", O_RDWR);
      int input[2];
      ::pipe(input);  // stays open: s_server ends at end of input
      ::dup2(input[0], 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
               "-quiet", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up to 200 tries with pauses of 25 ms give the server about 5 seconds to start listening. The
    // probing connection is closed at once.
    for (int i = 0; i < 200; ++i) {
      int fd = connectTo(port);
      if (fd >= 0) {
        ::close(fd);
        ready = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  // The test on pid matters, since kill with -1 would signal all processes the user may reach. The
  // child is waited for before its files are deleted.
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string path;
  std::uint16_t port = 0;
  pid_t pid = -1;
  bool ready = false;
};

Server& server() {
  // Created on first use and destroyed at program exit, so both benchmarks share one server and
  // none starts if neither runs.
  static Server s;
  return s;
}

// Adapts a connected socket to the stream interface the filter works on. It owns the descriptor
// and closes it when destroyed.
class Socket : public Communication::Raw::Stream {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() override { ::close(fd_); }
  std::int64_t send(void const* data, std::size_t length, std::int64_t& elapsed) override {
    elapsed = 0;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error result instead of a SIGPIPE
    // that would end the program.
    return ::send(fd_, data, length, MSG_NOSIGNAL);
  }
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& elapsed) override {
    elapsed = 0;
    return ::recv(fd_, buffer, length, 0);
  }
  // Reports data without looking; the blocking recv does the waiting.
  bool waitMessage(unsigned long) const override { return true; }
  void setTimeout(unsigned int) override {}

 private:
  int fd_;
};

void Filter_BulkSend(benchmark::State& state) {
  if (!server().ready) {
    state.SkipWithError("openssl s_server not available");
    return;
  }
  auto config = Crypto::Configuration::create(Crypto::Provider::OPENSSL, Crypto::getAllocator());
  config->setExternalCertificateVerificationRequired(false);
  config->setHostname("localhost");
  // Declared before the filter, so it is destroyed after it and the pointer passed below stays
  // valid for the filter's whole life.
  Socket socket(connectTo(server().port));
  Crypto::SSL::Filter::Initiator filter(&socket, Crypto::SSL::Filter::INITIATOR, Crypto::SSL::EXTERNAL, config,
                                        Crypto::getAllocator());
  // The handshake is done before the loop, so just the bulk transfer is timed.
  filter.connect();
  std::vector<char> data(kChunk, 'x');
  for (auto _ : state) {
    std::int64_t elapsed = 0;
    benchmark::DoNotOptimize(filter.send(data.data(), data.size(), elapsed));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}

void OpenSSL_BulkSend(benchmark::State& state) {
  if (!server().ready) {
    state.SkipWithError("openssl s_server not available");
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  int fd = connectTo(server().port);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, "localhost");
  // After this error the loop body does not run, but the function goes on, so the cleanup at the
  // end still happens.
  if (SSL_connect(ssl) != 1) state.SkipWithError("handshake failed");
  std::vector<char> data(kChunk, 'x');
  for (auto _ : state) {
    std::size_t done = 0;
    while (done < data.size()) {
      // 16384 bytes is the most one TLS record can carry, so 1 MiB takes 64 full writes.
      int const chunk = static_cast<int>(std::min<std::size_t>(16384, data.size() - done));
      int const n = SSL_write(ssl, data.data() + done, chunk);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
  // The descriptor set by SSL_set_fd is not closed by SSL_free, so it is closed separately, after
  // the closing alert has been sent over it.
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
}

}  // namespace

// Rates use wall-clock time, because the sender also waits for the server process, and that
// waiting does not show in its own CPU time.
BENCHMARK(Filter_BulkSend)->UseRealTime();
BENCHMARK(OpenSSL_BulkSend)->UseRealTime();

BENCHMARK_MAIN();
