/*
 * Tests the fixture that runs the test server in a process of its own, talking to it over plain
 * loopback sockets. A fixed 14-byte request and its 8-byte answer show whether a port is serving.
 * The connection helpers return failure instead of asserting, so each test decides whether a
 * refusal or silence is what it expects.
 */
#include "common/TestServer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

using qesa::test::TestServer;

namespace {

// A blocking loopback connection; -1 when refused.
int connectTo(std::uint16_t port) {
  // Close-on-exec keeps this descriptor out of programs started later, where an inherited copy
  // would hold the connection open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds each receive to ten seconds, so a server that stays quiet fails the test instead of
  // hanging it.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readExactly(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  // A stream may deliver fewer bytes than asked for, so reading goes on until n have arrived. A
  // close by the peer (0) and an error or timeout (-1) both count as failure.
  while (got < n) {
    ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

const std::array<unsigned char, 14> kInitRequest = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14,
                                                    0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};
const std::array<unsigned char, 8> kInitAnswer = {0x04, 0x14, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00};

}  // namespace

TEST(TestServerFixture, AnswersTheInitialisationRequestOnEveryPort) {
  TestServer::Options options;
  options.ports = 2;
  TestServer server(options);
  ASSERT_EQ(server.ports().size(), 2u);
  EXPECT_NE(server.port(0), server.port(1));
  for (auto port : server.ports()) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0) << "port " << port;
    // MSG_NOSIGNAL turns a send on a closed connection into an error return; otherwise SIGPIPE
    // could end the whole test program.
    ASSERT_EQ(::send(fd, kInitRequest.data(), kInitRequest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kInitRequest.size()));
    std::array<unsigned char, 8> answer{};
    ASSERT_TRUE(readExactly(fd, answer.data(), answer.size()));
    EXPECT_EQ(answer, kInitAnswer);
    ::close(fd);
  }
}

TEST(TestServerFixture, StopEndsTheProcessAndFreesThePort) {
  TestServer server;
  const pid_t pid = server.processId();
  const auto port = server.port();
  ASSERT_GT(pid, 0);
  server.stop();
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still be
  // found, so ESRCH shows that stop() also reaped it.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(connectTo(port), -1);
  server.stop();  // a second stop is harmless
}

TEST(TestServerFixture, FaultFromTheCommandLineClosesAfterTheRequest) {
  TestServer::Options options;
  options.faults = {"close_after_read at=AUTHENTICATE"};
  TestServer server(options);
  int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, kInitRequest.data(), kInitRequest.size(), MSG_NOSIGNAL), 14);
  std::array<unsigned char, 8> answer{};
  // The fault is tied to AUTHENTICATE, so the initialisation before it must still be answered in
  // full.
  ASSERT_TRUE(readExactly(fd, answer.data(), answer.size()));
  // A 56-byte AUTHENTICATE request without parts: header, one segment.
  std::array<unsigned char, 56> request{};
  // Numbers are stored lowest byte first and fit in one byte here. The 24 is the segment alone: 56
  // bytes less the 32-byte header.
  request[12] = 24;  // varpart length
  request[16] = 24;  // varpart size
  request[20] = 1;   // one segment
  request[32] = 24;  // segment length
  request[42] = 1;   // segment number
  request[44] = 1;   // kind: request
  request[45] = 65;  // AUTHENTICATE
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 56);
  unsigned char byte = 0;
  // Only an orderly close gives 0; a timeout or a reset would give -1 and fail the check.
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed without a reply
  ::close(fd);
}

TEST(TestServerFixture, ABadStartIsReported) {
  TestServer::Options options;
  options.faults = {"no_such_fault"};
  EXPECT_THROW(TestServer server(options), std::runtime_error);
}

namespace {

// Silent means connected but without the right answer, so a wrong reply or an early close counts
// as Silent too.
enum class Seen { Refused, Silent, Answered };

// What a new connection to the port sees within a wait for the init answer
// that a serving port on a loaded machine does not use up.
Seen probe(std::uint16_t port) {
  const int fd = connectTo(port);
  if (fd < 0) return Seen::Refused;
  // Replaces the ten seconds set by connectTo, since probing a port that accepts but never replies
  // costs the full wait.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::array<unsigned char, 8> answer{};
  const bool answered = ::send(fd, kInitRequest.data(), kInitRequest.size(), MSG_NOSIGNAL) == 14 &&
                        readExactly(fd, answer.data(), answer.size()) && answer == kInitAnswer;
  ::close(fd);
  return answered ? Seen::Answered : Seen::Silent;
}

}  // namespace

TEST(TestServerFixture, OutagePlanActsOnOnePortWhenTheCallReturns) {
  TestServer::Options options;
  options.ports = 2;
  TestServer server(options);
  // The steps share one server and each starts from the state the last one left, which covers a
  // restart after both a stop and a silence, and a silence straight after a stop.
  struct Step {
    void (TestServer::*action)(std::size_t);
    Seen port0;
  } steps[] = {
      {&TestServer::stopPort, Seen::Refused},     {&TestServer::restartPort, Seen::Answered},
      {&TestServer::silencePort, Seen::Silent},   {&TestServer::restartPort, Seen::Answered},
      {&TestServer::stopPort, Seen::Refused},     {&TestServer::silencePort, Seen::Silent},
      {&TestServer::restartPort, Seen::Answered},
  };
  for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE(i);
    (server.*steps[i].action)(0);
    // There is no pause or retry before the probe, so the action must be complete when its call
    // returns; port 1 has to keep serving throughout.
    EXPECT_EQ(probe(server.port(0)), steps[i].port0);
    EXPECT_EQ(probe(server.port(1)), Seen::Answered);
  }
  // With two ports, index 2 is the first one out of range. Once the server is stopped, a valid
  // index fails too, but with a different exception.
  EXPECT_THROW(server.stopPort(2), std::out_of_range);
  server.stop();
  EXPECT_THROW(server.restartPort(0), std::runtime_error);
}
