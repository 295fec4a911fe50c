#pragma once

// Starts the project's QESA test server (testserver/, Python) on free loopback
// ports for one test and stops it again. The server watches its standard input:
// should the test process die, the pipe closes and the server ends with it.

#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

namespace qesa::test {

class TestServer {
 public:
  struct Options {
    int ports = 1;                    // listening ports sharing one database
    std::string usersFile;            // empty: the built-in test users
    std::string databaseFile;         // empty: a temporary database
    std::vector<std::string> faults;  // armed in every session, see testserver/README.md
    std::vector<std::string> extraArguments;
    int startTimeoutMs = 30000;
  };

  TestServer();
  explicit TestServer(Options options);
  ~TestServer();

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::vector<std::uint16_t>& ports() const { return ports_; }
  std::uint16_t port(std::size_t index = 0) const { return ports_.at(index); }
  const char* host() const { return "127.0.0.1"; }
  pid_t processId() const { return pid_; }

  // Ends the server and reaps the process; called by the destructor.
  void stop();

  // Test users of the built-in users file and their passwords.
  static constexpr const char* kUser = "TESTUSER";
  static constexpr const char* kPassword = "Test1234";

 private:
  void start_(const Options& options);
  std::string readFirstLine_(int timeoutMs);

  pid_t pid_ = -1;
  int stdinFd_ = -1;   // our end of the server's standard input
  int stdoutFd_ = -1;  // our end of the server's standard output
  std::vector<std::uint16_t> ports_;
};

}  // namespace qesa::test
