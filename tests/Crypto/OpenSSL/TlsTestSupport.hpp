#pragma once

// Real TLS peers for the back-end tests: certificates made by the openssl
// command line in a temporary directory, `openssl s_server` on a free loopback
// port, a plain TCP socket as the byte stream under the filter, and a raw TCP
// peer that plays scripted bytes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/Shared/SSL/RawStream.hpp"
#include "common/ChildProcess.hpp"
#include "common/LoopbackPort.hpp"

namespace CryptoTest {

inline void run(std::string const& command) {
  std::string const quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

inline std::string readFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(std::string const& path, std::string const& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A directory of its own under /tmp for files a test makes; removed with its
// content by the process that made it (a forked child leaves it alone).
class ScratchDir {
 public:
  explicit ScratchDir(std::string const& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDir() {
    if (::getpid() == owner_) (void)std::system(("rm -rf '" + path + "'").c_str());
  }
  ScratchDir(ScratchDir const&) = delete;
  ScratchDir& operator=(ScratchDir const&) = delete;

  std::string file(std::string const& name) const { return path + "/" + name; }
  // Runs the shell command inside the directory; its output is dropped.
  void run(std::string const& command) const { CryptoTest::run("(cd '" + path + "' && " + command + ")"); }

  std::string path;

 private:
  pid_t owner_ = ::getpid();
};

// A test CA and certificates signed by it (RSA 2048, SHA-256).
class TestPki {
 public:
  static TestPki const& instance() {
    static TestPki pki;
    return pki;
  }
  std::string dir;
  std::string caCert;      // trusted CA
  std::string serverCert;  // localhost, 127.0.0.1, db1.example.test
  std::string serverKey;
  std::string wildcardCert;   // *.example.test
  std::string wrongHostCert;  // other.example.org only
  std::string expiredCert;    // localhost, expired in 2020
  std::string unknownCaCert;  // localhost, from a CA nobody trusts
  std::string sharedKey;      // key of the last four

  std::string path(std::string const& name) const { return dir + "/" + name; }
  // A forked child that exits normally must leave its parent's files alone.
  ~TestPki() {
    if (::getpid() == owner_) (void)std::system(("rm -rf '" + dir + "'").c_str());
  }

 private:
  // Key generation dominates the suite's time, and every test case runs in its own
  // process: with QESA_TEST_PKI_DIR set (ctest does) the PKI is made once a day and
  // shared, under a file lock so that parallel test processes wait for the first.
  // Each process still works in its own copy, since tests write files beside it.
  pid_t owner_ = ::getpid();

  TestPki() {
    char pattern[] = "/tmp/qesa-pki-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    char const* sharedDir = std::getenv("QESA_TEST_PKI_DIR");
    if (sharedDir != nullptr && *sharedDir != '\0') {
      std::string const shared = sharedDir;
      run("mkdir -p '" + shared + "'");
      int lock = ::open((shared + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("PKI lock");
      std::string const stamp = today();
      if (readFile(shared + "/complete") != stamp) {
        run("rm -rf '" + shared + "'/*");
        make(shared);
        writeFile(shared + "/complete", stamp);
      }
      run("cp -p '" + shared + "'/* '" + dir + "'/");
      ::close(lock);
    } else {
      make(dir);
    }
    std::string const d = dir + "/";
    caCert = d + "ca.pem";
    serverCert = d + "server.pem";
    serverKey = d + "server.key";
    wildcardCert = d + "wildcard.pem";
    wrongHostCert = d + "wronghost.pem";
    unknownCaCert = d + "unknownca.pem";
    expiredCert = d + "expired.pem";
    sharedKey = d + "shared.key";
  }

  static std::string today() {
    std::time_t const now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof(text), "%Y%m%d", &parts);
    return text;
  }

  static void make(std::string const& target) {
    std::string const d = target + "/";
    run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj '/CN=QESA Test CA' -keyout " + d +
        "ca.key -out " + d + "ca.pem");
    run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj '/CN=Unknown CA' -keyout " + d +
        "unknown.key -out " + d + "unknown.pem");
    run("openssl genrsa -out " + d + "server.key 2048");
    run("openssl genrsa -out " + d + "shared.key 2048");
    sign(target, "server", "server.key", "localhost", "DNS:localhost,IP:127.0.0.1,DNS:db1.example.test", "ca");
    sign(target, "wildcard", "shared.key", "wildcard", "DNS:*.example.test", "ca");
    sign(target, "wronghost", "shared.key", "other.example.org", "DNS:other.example.org", "ca");
    sign(target, "unknownca", "shared.key", "localhost", "DNS:localhost,IP:127.0.0.1", "unknown");
    expired(target);
  }

  static void sign(std::string const& dir, std::string const& name, std::string const& key, std::string const& cn,
                   std::string const& san, std::string const& ca) {
    std::string const d = dir + "/";
    writeFile(d + name + ".ext", "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
    run("openssl req -new -key " + d + key + " -subj '/CN=" + cn + "' -out " + d + name + ".csr");
    run("openssl x509 -req -sha256 -days 30 -in " + d + name + ".csr -CA " + d + ca + ".pem -CAkey " + d + ca +
        ".key -CAcreateserial -extfile " + d + name + ".ext -out " + d + name + ".pem");
  }

  static void expired(std::string const& dir) {
    std::string const d = dir + "/";
    writeFile(d + "index.txt", "");
    writeFile(d + "serial", "1000\n");
    writeFile(d + "ca.cnf", "[ca]\ndefault_ca=test\n[test]\ndir=" + dir +
                                "\ndatabase=$dir/index.txt\nserial=$dir/serial\nnew_certs_dir=$dir\n"
                                "certificate=$dir/ca.pem\nprivate_key=$dir/ca.key\ndefault_md=sha256\npolicy=any\n"
                                "copy_extensions=copy\nunique_subject=no\n[any]\ncommonName=supplied\n"
                                "[ext]\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    run("openssl req -new -key " + d + "shared.key -subj '/CN=localhost' -out " + d + "expired.csr");
    run("openssl ca -batch -config " + d +
        "ca.cnf -extensions ext -startdate 20200101000000Z -enddate "
        "20200201000000Z -in " +
        d + "expired.csr -out " + d + "expired.pem");
  }
};

inline int listenLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0)
    throw std::runtime_error("listen");
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

inline int connectLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// `openssl s_server` on a free loopback port. What the client sends arrives in
// received(); say() sends text to the client.
class SServer {
 public:
  // quiet false: s_server's own reports ("Reused session-id", ...) join the received text.
  SServer(std::string const& cert, std::string const& key, std::vector<std::string> const& extra = {},
          bool quiet = true) {
    char pattern[] = "/tmp/qesa-sserver-XXXXXX";
    int const out = ::mkstemp(pattern);
    if (out < 0) throw std::runtime_error("mkstemp");
    outPath_ = pattern;
    // The free port may be taken by a parallel test before s_server binds it:
    // then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (start(cert, key, extra, quiet, out)) {
        ::close(out);
        return;
      }
    }
    ::close(out);
    ::unlink(outPath_.c_str());
    throw std::runtime_error("s_server did not start");
  }
  ~SServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::unlink(outPath_.c_str());
  }
  std::uint16_t port() const { return port_; }
  void say(std::string const& text) const {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t const n = ::write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("write to s_server");
      done += static_cast<std::size_t>(n);
    }
  }
  // Waits until `count` bytes have arrived, or s_server ended.
  std::string received(std::size_t count) const {
    for (;;) {
      std::string text = readFile(outPath_);
      if (text.size() >= count || qesa::test::childEnded(pid_)) return readFile(outPath_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  // False when s_server ended or another process listens on the port.
  bool start(std::string const& cert, std::string const& key, std::vector<std::string> const& extra, bool quiet,
             int out) {
    if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0) throw std::runtime_error("s_server output");
    std::uint16_t port = 0;
    ::close(listenLoopback(port));  // a free port, handed to the server
    port_ = port;
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                     "-cert",   cert,       "-key",    key};
    if (quiet) args.push_back("-quiet");
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(out, 1);
      int const null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp("openssl", argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    stdin_ = input[1];
    // As long as s_server lives: a loaded machine makes any budget too short.
    while (!qesa::test::listensOn(pid_, port_)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ::close(stdin_);
        stdin_ = -1;
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
  std::string outPath_;
};

// A connected TCP socket as the stream under the filter.
class TcpStream : public Communication::Raw::Stream {
 public:
  explicit TcpStream(std::uint16_t port) : fd_(connectLoopback(port)) {
    if (fd_ < 0) throw std::runtime_error("connect");
  }
  ~TcpStream() override { ::close(fd_); }
  std::int64_t send(void const* data, std::size_t length, std::int64_t& elapsed) override {
    elapsed = 0;
    ssize_t const n = ::send(fd_, data, length, MSG_NOSIGNAL);
    return n;
  }
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& elapsed) override {
    elapsed = 0;
    pollfd p{fd_, POLLIN, 0};
    int const timeout = timeoutMs_ == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs_);
    if (::poll(&p, 1, timeout) == 0) throw std::runtime_error("receive timed out");
    ssize_t const n = ::recv(fd_, buffer, length, 0);
    return n < 0 ? -1 : n;
  }
  bool waitMessage(unsigned long ms) const override {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(ms)) > 0;
  }
  void setTimeout(unsigned int ms) override { timeoutMs_ = ms; }

 private:
  int fd_;
  unsigned int timeoutMs_ = 5000;
};

// A loopback peer that accepts one connection, reads what comes first, then
// writes the scripted bytes and closes.
class RawPeer {
 public:
  explicit RawPeer(std::string script) : script_(std::move(script)) {
    listen_ = listenLoopback(port_);
    thread_ = std::thread([this] {
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) > 0) (void)::recv(fd, buffer, sizeof(buffer), 0);
      (void)::send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::close(fd);
    });
  }
  ~RawPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::string script_;
  std::uint16_t port_ = 0;
  int listen_ = -1;
  std::thread thread_;
};

}  // namespace CryptoTest
