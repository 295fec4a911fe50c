/*
 * Builds a temporary Kerberos realm with the system's admin tools and forks a KDC for it. The
 * constructor writes the configuration, saves and replaces environment variables, creates
 * database, principals and keytab through run(), then starts the KDC, moving to another port when
 * a start fails. cleanup_() serves the destructor and also the constructor's later failures, since
 * a constructor that throws gets no destructor call. The environment belongs to the whole process,
 * so two realms alive at once would overwrite each other's settings.
 */
#include "common/KerberosRealm.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/LoopbackPort.hpp"

extern char** environ;

namespace qesa::test {

namespace {

const char* const kTools[] = {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit",
                              "/usr/bin/klist"};

// Opening truncates, so writeConfig_() can replace its files for a new port. A failed open leaves
// the stream failed, which the check after the output catches too.
void write(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("KerberosRealm: cannot write " + path);
}

}  // namespace

std::string KerberosRealm::unavailableReason() {
  for (const char* tool : kTools) {
    if (::access(tool, X_OK) != 0)
      return std::string(tool) + " is missing (Debian krb5-kdc, krb5-admin-server, krb5-user)";
  }
  // RTLD_NOW resolves the symbols at once, so a library that is present but cannot be fully linked
  // counts as missing.
  if (void* library = ::dlopen("libgssapi_krb5.so.2", RTLD_NOW)) {
    ::dlclose(library);
  } else {
    return "libgssapi_krb5.so.2 is missing (Debian libgssapi-krb5-2)";
  }
  if (std::system("/usr/bin/python3 -c 'import gssapi' >/dev/null 2>&1") != 0)
    return "python3-gssapi is missing (Debian python3-gssapi)";
  return "";
}

KerberosRealm::KerberosRealm() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/qesa-krb5-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("KerberosRealm: mkdtemp failed");
  dir_ = pattern;
  writeConfig_(freePort());
  write(dir_ + "/kadm5.acl", "");
  // The flag tells an unset variable from an empty one, so cleanup_() can unset or restore it. The
  // value is copied because setenv may invalidate getenv's pointer.
  if (const char* current = std::getenv("KRB5_CONFIG")) {
    hadConfig_ = true;
    savedConfig_ = current;
  }
  if (const char* current = std::getenv("KRB5CCNAME")) {
    hadCache_ = true;
    savedCache_ = current;
  }
  ::setenv("KRB5_CONFIG", (dir_ + "/krb5.conf").c_str(), 1);
  ::setenv("KRB5RCACHEDIR", dir_.c_str(), 1);
  const std::string realm = kRealm;
  const std::string admin = "/usr/sbin/kadmin.local -r " + realm + " -q ";
  // The order matters and the first failure stops the chain: the principals need the database, and
  // ktadd needs the service principal. The -s stashes the master key, so the KDC can start without
  // asking for it.
  if (run("/usr/sbin/kdb5_util create -s -r " + realm + " -P master-key-of-the-test") != 0 ||
      run(admin + "'addprinc -pw " + kPassword + " " + kUser + "'") != 0 ||
      run(admin + "'addprinc -pw " + kPassword + " " + kUnmappedUser + "'") != 0 ||
      run(admin + "'addprinc -randkey " + kServicePrincipal + "'") != 0 ||
      run(admin + "'ktadd -k " + keytab() + " " + kServicePrincipal + "'") != 0) {
    cleanup_();
    throw std::runtime_error("KerberosRealm: creating the realm failed, see " + dir_ + "/setup.log");
  }

  // The free port may be taken by a parallel test before the KDC binds it:
  // then another one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The first attempt uses the configuration written before the tools ran; later ones rewrite
    // both files, so that KDC and clients agree on the port.
    if (attempt > 0) writeConfig_(freePort());
    if (startKdc_()) return;
  }
  cleanup_();
  throw std::runtime_error("KerberosRealm: krb5kdc did not start, see " + dir_ + "/kdc.out");
}

void KerberosRealm::writeConfig_(std::uint16_t port) {
  port_ = port;
  const std::string number = std::to_string(port);
  write(dir_ + "/kdc.conf", "[kdcdefaults]\n kdc_listen = 127.0.0.1:" + number + "\n kdc_tcp_listen = 127.0.0.1:" +
                                number + "\n[realms]\n " + kRealm + " = {\n  database_name = " + dir_ +
                                "/principal\n  key_stash_file = " + dir_ + "/stash\n  acl_file = " + dir_ +
                                "/kadm5.acl\n  max_life = 10h\n }\n[logging]\n kdc = FILE:" + dir_ + "/kdc.log\n");
  // Clients are kept to this KDC: no DNS lookups, and localhost mapped to the realm. A
  // udp_preference_limit of 1 makes them try TCP first, the protocol listensOn() checks.
  write(dir_ + "/krb5.conf", std::string("[libdefaults]\n default_realm = ") + kRealm +
                                 "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
                                 " dns_canonicalize_hostname = false\n udp_preference_limit = 1\n[realms]\n " +
                                 kRealm + " = {\n  kdc = 127.0.0.1:" + number +
                                 "\n }\n[domain_realm]\n localhost = " + kRealm + "\n");
}

bool KerberosRealm::startKdc_() {
  // The KDC runs in the foreground of its own process until we stop it.
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) envStrings.emplace_back(*e);
  envStrings.push_back("KRB5_KDC_PROFILE=" + dir_ + "/kdc.conf");
  // Pointers are taken only once envStrings is complete; further growth could move the strings and
  // leave them dangling.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string args[] = {"/usr/sbin/krb5kdc", "-n", "-r", kRealm, "-P", dir_ + "/kdc.pid"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/kdc.out";
  // Arguments and environment are ready before the fork, so the child only makes plain system
  // calls, which stays valid if other threads held locks. With -n the KDC does not detach, so this
  // pid remains the KDC's own.
  const pid_t pid = ::fork();
  if (pid < 0) {
    cleanup_();
    throw std::runtime_error("KerberosRealm: fork failed");
  }
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)::dup2(fd, 1);
      (void)::dup2(fd, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // _exit skips the parent's exit handlers and buffered output. The parent sees a child that
    // ended, so a failed exec also makes startKdc_() return false.
    _exit(127);
  }
  kdc_ = pid;
  // As long as the KDC lives: a loaded machine makes any budget too short.
  while (!listensOn(kdc_, port_)) {
    int status = 0;
    // This reaps the child, so kdc_ is reset at once; stopKdc_() must not signal a pid that may be
    // reused.
    if (::waitpid(kdc_, &status, WNOHANG) == kdc_) {
      kdc_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

KerberosRealm::~KerberosRealm() { cleanup_(); }

void KerberosRealm::stopKdc_() {
  // Beyond skipping a KDC that never ran, this keeps -1 from kill(), where it would address every
  // process we may signal.
  if (kdc_ <= 0) return;
  ::kill(kdc_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 0 means still running; the pid or an error ends the loop. After 10 seconds SIGKILL follows,
  // with a blocking wait to reap the child.
  while (::waitpid(kdc_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(kdc_, SIGKILL);
      (void)::waitpid(kdc_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kdc_ = -1;
}

// The KDC is stopped first so that it no longer uses the directory being removed. Clearing dir_
// makes a repeated call skip the removal.
void KerberosRealm::cleanup_() {
  stopKdc_();
  if (hadConfig_)
    ::setenv("KRB5_CONFIG", savedConfig_.c_str(), 1);
  else
    ::unsetenv("KRB5_CONFIG");
  ::unsetenv("KRB5RCACHEDIR");
  if (hadCache_)
    ::setenv("KRB5CCNAME", savedCache_.c_str(), 1);
  else
    ::unsetenv("KRB5CCNAME");
  if (!dir_.empty() && std::getenv("QESA_KEEP_KRB5_REALM") == nullptr) (void)run("rm -rf " + dir_);
  dir_.clear();
}

void KerberosRealm::useCache(const std::string& cache) { ::setenv("KRB5CCNAME", cache.c_str(), 1); }

// The variable assignment and the redirections apply to a single simple command, so a pipeline has
// to be wrapped in its own sh -c, as kinit() does. A command ended by a signal may yield -1
// instead of an exit status.
int KerberosRealm::run(const std::string& command) const {
  const std::string line =
      "KRB5_KDC_PROFILE=" + dir_ + "/kdc.conf " + command + " >>" + dir_ + "/setup.log 2>&1 </dev/null";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool KerberosRealm::kinit(const std::string& principal, const std::string& password, const std::string& cache,
                          const std::string& options) const {
  // The pipe gives kinit the password on standard input. Arguments enter the shell text unquoted,
  // so they must be plain words without quotes; options may hold several.
  return run("sh -c 'echo " + password + " | /usr/bin/kinit " + options + " -c " + cache + " " + principal + "'") == 0;
}

}  // namespace qesa::test
