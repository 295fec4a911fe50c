// Request/reply round trips over loopback through the socket communication,
// next to a plain blocking send/recv loop moving the same bytes to the same
// peer; and the LZ4 path of a compressed exchange next to raw LZ4 calls.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"

namespace {

// Copies v in host byte order. memcpy works at any offset, aligned or not, but at + 4 must not
// exceed p.size(), since nothing here checks it.
void put32(std::vector<unsigned char>& p, std::size_t at, std::uint32_t v) { std::memcpy(&p[at], &v, 4); }

// A packet of total bytes: one segment whose body is compressible text.
std::vector<unsigned char> packet(std::size_t total, unsigned char kind) {
  // The caller must pass at least 56 bytes: the fixed offsets below reach byte 44, and total - 32
  // would wrap around for a smaller total than 32. Bytes not set here stay zero.
  std::vector<unsigned char> p(total, 0);
  // Length of everything after the 32-byte header, and Peer::serve reads exactly this many bytes
  // next. A total of 256 gives 224, of which 24 bytes precede the text at offset 56.
  put32(p, 12, static_cast<std::uint32_t>(total - 32));
  put32(p, 16, static_cast<std::uint32_t>(total - 32));
  p[20] = 1;
  put32(p, 32, static_cast<std::uint32_t>(total - 32));
  p[42] = 1;
  p[44] = kind;
  for (std::size_t i = 56; i < total; ++i) {
    // The literal has 50 characters without its terminator, so i % 50 repeats it seamlessly and
    // never copies the zero byte.
    p[i] = static_cast<unsigned char>("SELECT COLUMN_NAME FROM TABLE_COLUMNS WHERE X = ? "[i % 50]);
  }
  return p;
}

// The reply as a server would compress it: 56 plain bytes, then one LZ4 block.
std::vector<unsigned char> compressed(const std::vector<unsigned char>& plain) {
  // Sized to LZ4's worst case for the input, so the compression cannot run out of room. The vector
  // is cut to the real length at the end.
  std::vector<unsigned char> out(56 + LZ4_compressBound(static_cast<int>(plain.size() - 56)));
  const int n =
      LZ4_compress_default(reinterpret_cast<const char*>(plain.data() + 56), reinterpret_cast<char*>(out.data() + 56),
                           static_cast<int>(plain.size() - 56), static_cast<int>(out.size() - 56));
  std::memcpy(out.data(), plain.data(), 56);
  // These fields are patched after the memcpy, which would otherwise overwrite them. Offset 24
  // takes the plain length and offset 12 the length on the wire: for a plain packet of 16384
  // bytes, 16352 and n + 24.
  put32(out, 24, static_cast<std::uint32_t>(plain.size() - 32));
  put32(out, 12, static_cast<std::uint32_t>(n + 24));
  out[22] |= 0x02;
  out.resize(56 + static_cast<std::size_t>(n));
  return out;
}

// Loops because recv may deliver only part of what was asked for. False means an error or that the
// other side closed before n bytes came; n == 0 succeeds without a call.
bool readAll(int fd, void* buffer, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) {
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole benchmark process.
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) {
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Loopback peer: the initialization exchange, then one fixed reply per request.
class Peer {
 public:
  explicit Peer(std::vector<unsigned char> reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel choose a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, because serve uses the listening socket and the reply as soon as it runs.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown makes a blocked accept return, which ends serve. A thread still reading from a
  // client leaves that loop only when the client's end closes, so clients must be closed before
  // the Peer is destroyed or the join waits.
  ~Peer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    // Connections are served one after another on this one thread.
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        return;
      }
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      unsigned char init[14];
      static const unsigned char answer[8] = {4, 20, 0, 4, 1, 0, 0, 0};
      if (readAll(fd, init, sizeof init) && writeAll(fd, answer, sizeof answer)) {
        std::vector<unsigned char> body(1 << 22);
        unsigned char header[32];
        while (readAll(fd, header, sizeof header)) {
          std::uint32_t varpart;
          std::memcpy(&varpart, header + 12, 4);
          // The length comes from the client, so it is checked against the 4 MiB buffer before the
          // read. The request is drained completely before the reply goes out, which keeps the
          // next header read at a packet boundary.
          if (varpart > body.size() || !readAll(fd, body.data(), varpart) ||
              !writeAll(fd, reply_.data(), reply_.size())) {
            break;
          }
        }
      }
      ::close(fd);
    }
  }

  // Not changed once the thread runs, so it is read without a lock.
  std::vector<unsigned char> reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

std::unique_ptr<VELQOR::SocketCommunication> openTo(std::uint16_t port) {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  VELQOR::ConnectionURI::String text(mion::allocator::global_allocator());
  VELQOR::ConnectionURI::appendPrefix(text, ("127.0.0.1:" + std::to_string(port)).c_str());
  VELQOR::ConnectionURI uri(text.c_str(), mion::allocator::global_allocator());
  auto c = std::make_unique<VELQOR::SocketCommunication>(uri, *runtime, mion::allocator::global_allocator(), nullptr);
  // Opening here keeps connection setup out of the timed loops of the callers.
  c->open(5000);
  return c;
}

void BM_TransportRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto request = packet(size, 1);
  Peer peer(packet(size, 2));
  // Declared after peer and therefore destroyed first, as the join in Peer's destructor requires.
  auto c = openTo(peer.port());
  std::vector<unsigned char> reply(size);
  for (auto _ : state) {
    long long t = 0;
    c->request(request.data(), request.size(), 5000, t, false);
    // Set again each round because receive gets the pointer's address and may change it.
    void* buffer = reply.data();
    unsigned long length = 0;
    c->receive(&buffer, reply.size(), length, 5000, t, mion::allocator::global_allocator());
    benchmark::DoNotOptimize(length);
  }
  // Counts request and reply: 16384 gives 32768 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

// Reference: the same bytes over a blocking socket, header then body.
void BM_PlainSocketRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto request = packet(size, 1);
  Peer peer(packet(size, 2));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Must be exactly 14 bytes, the amount Peer reads before it answers.
  unsigned char init[14] = {0xff, 0xff, 0xff, 0xff, 4, 0, 20, 4, 0, 1, 0, 1, 1, 1};
  unsigned char answer[8];
  writeAll(fd, init, sizeof init);
  // Takes the 8 answer bytes off the stream; left there, they would be read as the start of the
  // first reply.
  readAll(fd, answer, sizeof answer);
  std::vector<unsigned char> reply(size);
  for (auto _ : state) {
    writeAll(fd, request.data(), request.size());
    readAll(fd, reply.data(), 56);
    std::uint32_t varpart;
    std::memcpy(&varpart, reply.data() + 12, 4);
    // varpart also counts the 24 bytes already read past the 32-byte header. For 16384 it is
    // 16352, leaving 16328, and 56 + 16328 fills the buffer exactly.
    readAll(fd, reply.data() + 56, varpart - 24);
    benchmark::DoNotOptimize(reply.data());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

// Compressed request out, compressed reply in: the LZ4 work plus the wire.
void BM_TransportCompressedRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto request = packet(size, 1);
  Peer peer(compressed(packet(size, 2)));
  auto c = openTo(peer.port());
  std::vector<unsigned char> reply(size);
  for (auto _ : state) {
    long long t = 0;
    c->request(request.data(), request.size(), 5000, t, true);
    void* buffer = reply.data();
    unsigned long length = 0;
    c->receive(&buffer, reply.size(), length, 5000, t, mion::allocator::global_allocator());
    benchmark::DoNotOptimize(length);
  }
  // Based on the plain size, although the compressed reply is shorter on the wire, so the rate
  // compares directly with the uncompressed round trip.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

// Reference: the raw LZ4 calls on the same bytes, no wire.
void BM_RawLz4CompressDecompress(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto request = packet(size, 1);
  std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))));
  std::vector<char> back(size);
  for (auto _ : state) {
    // The output limit demands a saving of about 5 percent: for 16384 it is 15564 - 56 = 15508
    // bytes. LZ4 returns 0 when the result does not fit, which this repetitive text stays far
    // from.
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(request.data() + 56), out.data(),
                                       static_cast<int>(size - 56), static_cast<int>(size * 95 / 100 - 56));
    const int m = LZ4_decompress_safe(out.data(), back.data(), n, static_cast<int>(size - 56));
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

}  // namespace

// The same sizes as the plain socket run, so results pair up. The largest, 1 MiB, stays below the
// 4 MiB that Peer accepts.
BENCHMARK(BM_TransportRoundTrip)->Arg(256)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_PlainSocketRoundTrip)->Arg(256)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_TransportCompressedRoundTrip)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_RawLz4CompressDecompress)->Arg(16384)->Arg(1 << 20);
BENCHMARK_MAIN();
