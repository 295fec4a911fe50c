#pragma once

// Starts the project's QESA test server (testserver/, Python) on free loopback
// ports for one test and stops it again. The server watches its standard input:
// should the test process die, the pipe closes and the server ends with it. The
// same pipe carries the outage plan's commands, answered on standard output.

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
    bool ipv6 = false;  // every port also listens on ::1 with the same number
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

  // Outage plan: one port (by index) of a running server, at the moment of the
  // call, while the other ports serve on. Each returns once the server applied
  // it and throws std::runtime_error when it could not.
  void stopPort(std::size_t index);     // connects refused, its sessions dropped
  void silencePort(std::size_t index);  // connects accepted and never answered; its sessions stop answering
  void restartPort(std::size_t index);  // normal service on the same number; what the outage left is dropped
  void moveMaster(std::size_t index);   // a takeover: later logons name this port's process as master
  // The session cookies handed out so far no longer log on.
  void forgetSessionCookies();
  // Returns once a session holds a reply by the fault "hold_reply" (one
  // call per held reply): the request was read and ran, the reply waits
  // until the client shuts its sending side.
  void awaitHeldReply();
  // Returns once a session has sent a reply with the fault "notify" (one call per reply).
  void awaitNotified();

  // Whether ::1 can be bound here (Options::ipv6 needs it).
  static bool ipv6LoopbackAvailable();

  // Test users of the built-in users file and their passwords.
  static constexpr const char* kUser = "TESTUSER";
  static constexpr const char* kPassword = "Test1234";

 private:
  void start_(const Options& options);
  std::string readLine_();
  void command_(const char* verb, std::size_t index);
  void command_(const std::string& command);

  pid_t pid_ = -1;
  int stdinFd_ = -1;   // our end of the server's standard input
  int stdoutFd_ = -1;  // our end of the server's standard output
  std::vector<std::uint16_t> ports_;
};

// The test identity provider: an Ed25519 key made with openssl in a directory
// of its own (removed again by the process that made it), and the JWT and SAML
// tokens the test server's own issuer signs with it. The server verifies them
// when started with "--token-key" keyFile().
class TestIdentityProvider {
 public:
  TestIdentityProvider();
  ~TestIdentityProvider();
  TestIdentityProvider(const TestIdentityProvider&) = delete;
  TestIdentityProvider& operator=(const TestIdentityProvider&) = delete;

  const std::string& keyFile() const { return keyFile_; }
  // kind "jwt" or "saml"; a negative lifetime gives a token that has expired.
  std::string token(const char* kind, const char* subject, int expiresInSeconds = 600) const;

 private:
  std::string dir_;
  std::string keyFile_;
  pid_t owner_;
};

}  // namespace qesa::test
