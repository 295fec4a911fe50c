#include "common/TestServer.hpp"

#include "common/ChildProcess.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qesa::test {

namespace {

const char* const kPython = "/usr/bin/python3";

std::string serverDirectory() { return std::string(QESA_SOURCE_DIR) + "/testserver"; }

// The port numbers the latest servers of this process had. A later server
// gets none of them: a client keeps what it learned about an address (a host
// marked unreachable, a topology) for the life of its environment, and would
// take the new server for the old one. An environment lives for one test, whose
// servers have far fewer ports than this remembers; the rest of the ephemeral
// range stays free for the servers to come.
constexpr std::size_t kPortsRemembered = 1000;
std::mutex portsSeenLock;
std::deque<std::uint16_t> portsSeen;

void notePorts(const std::vector<std::uint16_t>& ports) {
  const std::lock_guard<std::mutex> hold(portsSeenLock);
  for (std::uint16_t p : ports) portsSeen.push_back(p);
  while (portsSeen.size() > kPortsRemembered) portsSeen.pop_front();
}

// "p,p,...", empty when none.
std::string seenPorts() {
  const std::lock_guard<std::mutex> hold(portsSeenLock);
  std::string list;
  for (std::uint16_t p : portsSeen) list += (list.empty() ? "" : ",") + std::to_string(p);
  return list;
}

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Waits up to timeoutMs for the child to end; true when it was reaped.
bool reap(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) { start_(options); }

TestServer::~TestServer() { stop(); }

void TestServer::start_(const Options& options) {
  std::vector<std::string> args = {
      kPython, "-m", "qesa_testserver", "--port", "0", "--ports", std::to_string(options.ports), "--stdin-watch"};
  if (!options.usersFile.empty()) {
    args.push_back("--users");
    args.push_back(options.usersFile);
  }
  if (!options.databaseFile.empty()) {
    args.push_back("--db");
    args.push_back(options.databaseFile);
  }
  for (const auto& f : options.faults) {
    args.push_back("--fault");
    args.push_back(f);
  }
  if (options.ipv6) args.push_back("--ipv6");
  if (const std::string seen = seenPorts(); !seen.empty()) {
    args.push_back("--avoid-ports");
    args.push_back(seen);
  }
  args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls happen until exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = {"PYTHONDONTWRITEBYTECODE=1"};
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "PYTHONDONTWRITEBYTECODE=", 24) != 0) envStrings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = serverDirectory();

  // Our ends are close-on-exec, so servers of parallel fixtures never hold
  // each other's pipes open.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("TestServer: pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("TestServer: pipe failed");
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    throw std::runtime_error("TestServer: fork failed");
  }
  if (pid == 0) {
    if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    ::execve(kPython, argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  pid_ = pid;
  stdinFd_ = in[1];
  stdoutFd_ = out[0];

  std::string line;
  try {
    line = readLine_();
  } catch (...) {
    stop();
    throw;
  }
  std::istringstream words(line);
  std::string tag;
  words >> tag;
  unsigned port = 0;
  while (words >> port) ports_.push_back(static_cast<std::uint16_t>(port));
  if (tag != "PORTS" || ports_.size() != static_cast<std::size_t>(options.ports)) {
    stop();
    throw std::runtime_error("TestServer: unexpected first line '" + line + "'");
  }
  notePorts(ports_);
}

// A late line is not what a test is about (a loaded machine makes any budget
// too short): it waits as long as the server lives, and the test's own
// time-out bounds the wait.
std::string TestServer::readLine_() {
  std::string line;
  for (;;) {
    pollfd p{stdoutFd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 500);
    if (r < 0 && errno != EINTR) throw std::runtime_error("TestServer: poll failed");
    if (r <= 0) {
      if (childEnded(pid_)) throw std::runtime_error("TestServer: the server ended ('" + line + "')");
      continue;
    }
    char c = 0;
    ssize_t n = ::read(stdoutFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("TestServer: the server ended ('" + line + "')");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

void TestServer::stopPort(std::size_t index) { command_("stop", index); }
void TestServer::silencePort(std::size_t index) { command_("silence", index); }
void TestServer::restartPort(std::size_t index) { command_("restart", index); }
void TestServer::moveMaster(std::size_t index) { command_("master", index); }

void TestServer::forgetSessionCookies() { command_("forget_cookies"); }
// The server gives up after 60 s and answers.
void TestServer::awaitHeldReply() { command_(std::string("await_held")); }

void TestServer::awaitNotified() { command_(std::string("await_notified")); }

void TestServer::command_(const char* verb, std::size_t index) {
  command_(std::string(verb) + " " + std::to_string(port(index)));
}

void TestServer::command_(const std::string& command) {
  if (stdinFd_ < 0) throw std::runtime_error("TestServer: the server is stopped");
  const std::string line = command + "\n";
  // A server that is gone must fail the call, not end the test process.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t written = -1;
  do {
    written = ::write(stdinFd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (written != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("TestServer: cannot send '" + command + "'");
  const std::string answer = readLine_();
  if (answer != "OK " + command) throw std::runtime_error("TestServer: '" + command + "' answered '" + answer + "'");
}

bool TestServer::ipv6LoopbackAvailable() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

void TestServer::stop() {
  closeFd(stdinFd_);  // the server's stdin watch ends it
  if (pid_ > 0) {
    if (!reap(pid_, 5000)) {
      ::kill(pid_, SIGTERM);
      if (!reap(pid_, 5000)) {
        ::kill(pid_, SIGKILL);
        reap(pid_, 5000);
      }
    }
    pid_ = -1;
  }
  closeFd(stdoutFd_);
}

TestIdentityProvider::TestIdentityProvider() : owner_(::getpid()) {
  char pattern[] = "/tmp/qesa-idp-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("TestIdentityProvider: mkdtemp failed");
  dir_ = pattern;
  keyFile_ = dir_ + "/idp.pem";
  const std::string command = "openssl genpkey -algorithm ed25519 -out '" + keyFile_ + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("TestIdentityProvider: openssl genpkey failed");
}

TestIdentityProvider::~TestIdentityProvider() {
  if (::getpid() == owner_) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::string TestIdentityProvider::token(const char* kind, const char* subject, int expiresInSeconds) const {
  const std::string command = "cd '" + serverDirectory() + "' && " + kPython + " -m qesa_testserver.tokens " + kind +
                              " '" + keyFile_ + "' " + subject + " --expires-in " + std::to_string(expiresInSeconds);
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    for (int ch; (ch = std::fgetc(p)) != EOF;)
      if (ch != '\n') out += static_cast<char>(ch);
    if (::pclose(p) != 0) out.clear();
  }
  if (out.empty()) throw std::runtime_error("TestIdentityProvider: no token from: " + command);
  return out;
}

}  // namespace qesa::test
