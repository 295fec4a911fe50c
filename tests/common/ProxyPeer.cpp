/*
 * Runs a proxy program as a child process and kills it at the end. The constructor checks for the
 * program, makes a configuration directory for the HTTP kind and tries up to five ports; start_
 * forks and returns true once that very child listens. pid_ links start_ and stop_: it is positive
 * only while a child is left to reap.
 */
#include "common/ProxyPeer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/LoopbackPort.hpp"

namespace qesa::test {

namespace {

const char* program(ProxyPeer::Kind kind) {
  return kind == ProxyPeer::Kind::Socks5 ? "/usr/bin/microsocks" : "/usr/bin/tinyproxy";
}

}  // namespace

std::string ProxyPeer::missing(Kind kind) {
  if (::access(program(kind), X_OK) == 0) return {};
  return std::string(program(kind)) + " is not installed (Debian package " +
         (kind == Kind::Socks5 ? "microsocks" : "tinyproxy-bin") + ", see scripts/install-deps.sh)";
}

ProxyPeer::ProxyPeer(Kind kind, std::string user, std::string password)
    : kind_(kind), user_(std::move(user)), password_(std::move(password)) {
  const std::string why = missing(kind);
  if (!why.empty()) throw std::runtime_error(why);
  if (kind_ == Kind::HttpConnect) {
    char pattern[] = "/tmp/qesa-tinyproxy-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("ProxyPeer: mkdtemp failed");
    dir_ = pattern;
  }
  // A free port may be taken between the look-up and the proxy's bind: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start_(freePort())) return;
  }
  // The destructor does not run when a constructor throws, so the directory has to be removed
  // here.
  stop_();
  removeConfig_();
  throw std::runtime_error(std::string("ProxyPeer: ") + program(kind_) + " did not start");
}

ProxyPeer::~ProxyPeer() {
  stop_();
  removeConfig_();
}

bool ProxyPeer::start_(std::uint16_t port) {
  std::vector<std::string> args = {program(kind_)};
  const std::string portText = std::to_string(port);
  if (kind_ == Kind::Socks5) {
    args.insert(args.end(), {"-i", "127.0.0.1", "-p", portText});
    if (!user_.empty()) args.insert(args.end(), {"-u", user_, "-P", password_});
  } else {
    const std::string config = dir_ + "/tinyproxy.conf";
    // Each attempt overwrites the file, since the port in it changes.
    std::ofstream out(config, std::ios::trunc);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
        << "LogLevel Critical\nLogFile \"" << dir_ << "/tinyproxy.log\"\n";
    if (!user_.empty()) out << "BasicAuth " << user_ << " " << password_ << "\n";
    out.close();
    // With -d tinyproxy stays in the foreground, so the forked pid is the one that listensOn must
    // find.
    args.insert(args.end(), {"-d", "-c", config});
  }
  // The pointers lead into the strings of args, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("ProxyPeer: fork failed");
  if (pid == 0) {
    // The proxy goes with the test process, whatever ends it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no signal any more; the changed parent pid
    // reveals it.
    if (::getppid() != parent) _exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  // As long as the proxy lives: a loaded machine makes any budget too short.
  while (!listensOn(pid_, port)) {
    int status = 0;
    // 0 means the child still runs. An ended one, for example because its port was taken, is
    // reaped here, and pid_ is reset so that stop_ cannot kill a reused number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = port;
  return true;
}

void ProxyPeer::stop_() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void ProxyPeer::removeConfig_() {
  // rmdir takes only an empty directory, so both files go first; for Socks5 dir_ is empty and
  // nothing happens.
  if (!dir_.empty()) {
    std::remove((dir_ + "/tinyproxy.conf").c_str());
    std::remove((dir_ + "/tinyproxy.log").c_str());
    ::rmdir(dir_.c_str());
  }
}

}  // namespace qesa::test
