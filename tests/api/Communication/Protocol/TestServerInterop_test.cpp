// The codec against the project's test server: requests built here go over a
// loopback socket, and the server's real replies are validated and read with
// the codec's own readers. The two sides were written independently, so each
// checks the other's reading of the wire format.

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "common/TestServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Communication::Protocol;
using qesa::test::TestServer;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const unsigned char* p, unsigned n) { return std::string(reinterpret_cast<const char*>(p), n); }

const std::array<unsigned char, 14> kInitRequest = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14,
                                                    0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};

// A reply as the transport hands it over: the buffer and the byte count that
// validation is measured against (32 + varpart length).
struct Reply {
  Bytes buffer;
  unsigned received = 0;

  RawPacket* raw() { return reinterpret_cast<RawPacket*>(buffer.data()); }
};

// A blocking loopback connection with a receive time-out, so that a server that
// stays silent fails the test instead of hanging it.
class Wire {
 public:
  explicit Wire(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
      return;
    }
    timeval tv{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~Wire() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool isOpen() const { return m_fd >= 0; }

  bool send(const void* bytes, std::size_t n) {
    return ::send(m_fd, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  }

  bool receiveExactly(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(m_fd, out + got, n - got, 0);
      if (r <= 0) {
        return false;
      }
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  // True when the peer closed the connection (no byte arrives, end of stream).
  bool peerClosed() {
    unsigned char byte = 0;
    return ::recv(m_fd, &byte, 1, 0) == 0;
  }

  // The initialisation exchange every connection starts with.
  bool initialise(std::array<unsigned char, 8>& answer) {
    return send(kInitRequest.data(), kInitRequest.size()) && receiveExactly(answer.data(), answer.size());
  }
  bool initialise() {
    std::array<unsigned char, 8> answer{};
    return initialise(answer);
  }

  // Reads one reply the way the transport does: the packet header and the
  // first segment header (56 bytes) first, then the rest of the varpart.
  std::optional<Reply> receiveReply() {
    Reply reply;
    reply.buffer.resize(PacketHeader::Size + SegmentHeader::Size);
    if (!receiveExactly(reply.buffer.data(), reply.buffer.size())) {
      return std::nullopt;
    }
    std::uint32_t varpart = 0;
    std::memcpy(&varpart, reply.buffer.data() + PacketHeader::VarpartLength, 4);
    if (varpart > (1u << 24)) {
      return std::nullopt;
    }
    if (varpart > SegmentHeader::Size) {
      reply.buffer.resize(PacketHeader::Size + varpart);
      if (!receiveExactly(reply.buffer.data() + PacketHeader::Size + SegmentHeader::Size,
                          varpart - SegmentHeader::Size)) {
        return std::nullopt;
      }
    }
    reply.received = PacketHeader::Size + varpart;
    return reply;
  }

 private:
  int m_fd = -1;
};

// --- parameter collections of the logon exchange -------------------------------

// Writer: count byte, zero byte, then per parameter a one-byte length (up to
// 245) or FF and a 16-bit big-endian length, and the value.
Bytes encodeParameters(const std::vector<Bytes>& parameters) {
  Bytes out{static_cast<unsigned char>(parameters.size()), 0};
  for (const Bytes& p : parameters) {
    if (p.size() <= 245) {
      out.push_back(static_cast<unsigned char>(p.size()));
    } else {
      out.push_back(0xFF);
      out.push_back(static_cast<unsigned char>(p.size() >> 8));
      out.push_back(static_cast<unsigned char>(p.size()));
    }
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Reader of every length form a peer may use; nullopt for a malformed collection.
std::optional<std::vector<Bytes>> decodeParameters(const unsigned char* data, std::size_t length) {
  if (data == nullptr || length < 3) {
    return std::nullopt;
  }
  unsigned count = 0;
  if (data[0] == 0) {
    count = data[1];
  } else if (data[1] == 0) {
    count = data[0];
  } else {
    return std::nullopt;
  }
  std::vector<Bytes> out;
  std::size_t pos = 2;
  while (pos < length) {
    if (out.size() == count) {
      return std::nullopt;
    }
    std::size_t n = data[pos];
    std::size_t header = 1;
    if (data[pos] == 0xF6 || data[pos] == 0xFF) {
      header = 3;
    } else if (data[pos] == 0xF7) {
      header = 5;
    }
    if (pos + header > length) {
      return std::nullopt;
    }
    if (data[pos] == 0xF6) {
      n = data[pos + 1] | (std::size_t(data[pos + 2]) << 8);
    } else if (data[pos] == 0xFF) {
      n = (std::size_t(data[pos + 1]) << 8) | data[pos + 2];
    } else if (data[pos] == 0xF7) {
      n = data[pos + 1] | (std::size_t(data[pos + 2]) << 8) | (std::size_t(data[pos + 3]) << 16) |
          (std::size_t(data[pos + 4]) << 24);
    }
    const std::size_t value = pos + header;
    if (value + n > length) {
      return std::nullopt;
    }
    out.emplace_back(data + value, data + value + n);
    pos = value + n;
  }
  if (out.size() != count) {
    return std::nullopt;
  }
  return out;
}

// --- requests ---------------------------------------------------------------------

// A request packet over its own buffer, built with the codec. Before logon the
// session id and the packet count stay 0.
class Request {
 public:
  explicit Request(MessageTypeEnum type, unsigned size = 4096) : m_buffer(size, 0) {
    m_packet = RequestPacket(reinterpret_cast<RawPacket*>(m_buffer.data()));
    m_packet.reset(size);
    m_segment = m_packet.addSegment(type);
  }

  RequestSegment& segment() { return m_segment; }
  RequestPacket& packet() { return m_packet; }

  // One part holding the bytes as one argument (AUTHENTICATION, CLIENTID, COMMAND).
  void addArgumentPart(PartKindEnum kind, const Bytes& bytes) {
    Part part = m_segment.AddPart(kind, static_cast<unsigned>(bytes.size()));
    ASSERT_FALSE(part.isEmpty());
    ASSERT_EQ(part.AddArgument(bytes.data(), static_cast<int>(bytes.size())), PI_OK);
    m_segment.ClosePart(part);
  }

  bool sendOn(Wire& wire) { return wire.send(m_buffer.data(), PacketHeader::Size + m_packet.getVarpartLength()); }

 private:
  Bytes m_buffer;
  RequestPacket m_packet;
  RequestSegment m_segment;
};

// DB CONNECT INFO: the database name and an empty network group.
void buildDBConnectInfo(Request& request, const std::string& database) {
  DBConnectInfoPart part(request.segment().AddPart(PartKindEnum::DBConnectInfo, 0));
  ASSERT_FALSE(part.isEmpty());
  ASSERT_EQ(part.addDatabaseName(database.data(), static_cast<unsigned>(database.size())), PI_OK);
  ASSERT_EQ(part.addNetworkGroup("", 0), PI_OK);
  request.segment().ClosePart(part);
}

// AUTHENTICATE: client context, then the logon name followed by method name
// and client nonce of every offered method.
void buildAuthenticate(Request& request, const std::string& user, const std::vector<std::string>& methods,
                       const Bytes& clientNonce) {
  ClientContextPart context(request.segment().AddPart(PartKindEnum::ClientContext, 0));
  ASSERT_FALSE(context.isEmpty());
  ASSERT_EQ(context.addClientContext("2.0.0.0", "VELQOR", "interop_test", nullptr), PI_OK);
  request.segment().ClosePart(context);
  std::vector<Bytes> parameters{bytesOfText(user)};
  for (const std::string& method : methods) {
    parameters.push_back(bytesOfText(method));
    parameters.push_back(clientNonce);
  }
  request.addArgumentPart(PartKindEnum::Authentication, encodeParameters(parameters));
}

// CONNECT: empty client context, the final message with the given proof,
// connect options and the client id.
void buildConnect(Request& request, const std::string& user, const std::string& method, const Bytes& proof) {
  Part context = request.segment().AddPart(PartKindEnum::ClientContext, 0);
  ASSERT_FALSE(context.isEmpty());
  request.segment().ClosePart(context);
  request.addArgumentPart(PartKindEnum::Authentication,
                          encodeParameters({bytesOfText(user), bytesOfText(method), encodeParameters({proof})}));
  ConnectOptionsPart options(request.segment().AddPart(PartKindEnum::ConnectOptions, 0));
  ASSERT_FALSE(options.isEmpty());
  ASSERT_EQ(options.addIntOption(ConnectOptionsEnum::DataFormatVersion, 1), PI_OK);
  ASSERT_EQ(options.addIntOption(ConnectOptionsEnum::DataFormatVersion2, 8), PI_OK);
  request.segment().ClosePart(options);
  request.addArgumentPart(PartKindEnum::ClientId, bytesOfText(std::to_string(::getpid()) + "@interop"));
}

Bytes clientNonce() {
  Bytes nonce(64);
  for (std::size_t i = 0; i < nonce.size(); ++i) {
    nonce[i] = static_cast<unsigned char>(i * 37 + 11);
  }
  return nonce;
}

// --- reading replies ----------------------------------------------------------

struct ServerError {
  int code = 0;
  ErrorLevelEnum level = ErrorLevelEnum::Warning;
  std::string sqlState;
  std::string text;
};

// Every entry of the first segment's ERROR part, read with the codec's reader.
std::vector<ServerError> readErrors(const ReplySegment& segment) {
  std::vector<ServerError> out;
  ErrorPart part(segment.FindPart(PartKind(PartKindEnum::Error)));
  if (part.isEmpty()) {
    ADD_FAILURE() << "no ERROR part";
    return out;
  }
  unsigned offset = 0;
  ErrorEntry entry;
  int rc = PI_OK;
  while ((rc = part.getError(offset, entry)) == PI_OK) {
    out.push_back({entry.code, entry.level, std::string(entry.sqlState, 5), textOf(entry.text, entry.textLength)});
  }
  EXPECT_EQ(rc, PI_NO_DATA) << "malformed error entry after " << out.size() << " entries";
  EXPECT_EQ(part.getArgumentCount(), static_cast<int>(out.size()));
  return out;
}

// The first reply of a connection must carry session id 0 and packet count 0,
// or the transport takes the peer for something other than a database server.
void expectFirstReplyHeader(const ReplyPacket& packet) {
  EXPECT_EQ(packet.getSessionID(), 0);
  EXPECT_EQ(packet.getPacketCount(), 0);
  EXPECT_EQ(packet.getNumberOfSegments(), 1);
  EXPECT_EQ(packet.getPacketOptions(), 0);
}

struct Challenge {
  std::string method;
  std::vector<Bytes> nested;  // salt, server nonce[, iteration count]
};

// The AUTHENTICATE reply's method choice and challenge.
std::optional<Challenge> readChallenge(Reply& reply) {
  ReplyPacket packet(reply.raw());
  if (!packet.validate(reply.received)) {
    ADD_FAILURE() << "AUTHENTICATE reply does not validate";
    return std::nullopt;
  }
  expectFirstReplyHeader(packet);
  ReplySegment segment = packet.GetFirstSegment();
  EXPECT_EQ(segment.getSegmentKind(), SegmentKindEnum::Reply);
  Part part = segment.FindPart(PartKind(PartKindEnum::Authentication));
  if (part.isEmpty() || part.getBufferLength() <= 0) {
    ADD_FAILURE() << "no AUTHENTICATION data in the reply";
    return std::nullopt;
  }
  auto outer = decodeParameters(part.getReadData(), static_cast<unsigned>(part.getBufferLength()));
  if (!outer || outer->size() != 2) {
    ADD_FAILURE() << "the reply is not [method, challenge]";
    return std::nullopt;
  }
  auto nested = decodeParameters((*outer)[1].data(), (*outer)[1].size());
  if (!nested) {
    ADD_FAILURE() << "the challenge is not a parameter collection";
    return std::nullopt;
  }
  return Challenge{textOf((*outer)[0].data(), static_cast<unsigned>((*outer)[0].size())), *nested};
}

// --- the tests --------------------------------------------------------------

TEST(TestServerInterop, InitialisationExchange) {
  TestServer server;
  {
    Wire wire(server.port());
    ASSERT_TRUE(wire.isOpen());
    std::array<unsigned char, 8> answer{};
    ASSERT_TRUE(wire.initialise(answer));
    // Protocol 4.20, little-endian; the client does not interpret it.
    const std::array<unsigned char, 8> expected = {0x04, 0x14, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(answer, expected);
    // Exactly 8 bytes: the first packet reply follows directly behind them.
    Request request(MessageTypeEnum::DBConnectInfo);
    buildDBConnectInfo(request, "QTS");
    ASSERT_TRUE(request.sendOn(wire));
    auto reply = wire.receiveReply();
    ASSERT_TRUE(reply);
    ReplyPacket packet(reply->raw());
    ASSERT_TRUE(packet.validate(reply->received));
    expectFirstReplyHeader(packet);
  }
  {
    // Without the FF FF FF FF marker the peer is no client of ours.
    Wire wire(server.port());
    ASSERT_TRUE(wire.isOpen());
    std::array<unsigned char, 14> wrong = kInitRequest;
    wrong[0] = 0x00;
    ASSERT_TRUE(wire.send(wrong.data(), wrong.size()));
    EXPECT_TRUE(wire.peerClosed());
  }
}

struct DBConnectInfoCase {
  const char* database;
  bool onCorrectDatabase;
  std::optional<std::string> host;  // absent: the option is not sent
  int port;                         // 0: the option is not sent
};

TEST(TestServerInterop, DBConnectInfoBeforeLogon) {
  TestServer::Options options;
  options.extraArguments = {"--tenant", "OTHERDB=10.1.2.3:30541"};
  TestServer server(options);
  const DBConnectInfoCase cases[] = {
      {"QTS", true, std::nullopt, 0},
      {"OTHERDB", false, std::string("10.1.2.3"), 30541},
      {"NOSUCHDB", false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    Wire wire(server.port());
    ASSERT_TRUE(wire.isOpen());
    ASSERT_TRUE(wire.initialise());

    Request request(MessageTypeEnum::DBConnectInfo, 2048);
    buildDBConnectInfo(request, c.database);
    EXPECT_EQ(request.packet().getNumberOfSegments(), 1);
    ASSERT_TRUE(request.sendOn(wire));

    auto reply = wire.receiveReply();
    ASSERT_TRUE(reply);
    ReplyPacket packet(reply->raw());
    ASSERT_TRUE(packet.validate(reply->received));
    expectFirstReplyHeader(packet);
    ReplySegment segment = packet.GetFirstSegment();
    ASSERT_EQ(segment.getSegmentKind(), SegmentKindEnum::Reply);
    DBConnectInfoPart part(segment.FindPart(PartKind(PartKindEnum::DBConnectInfo)));
    ASSERT_FALSE(part.isEmpty());
    ASSERT_GT(part.getBufferLength(), 0);

    // The client refuses any option other than host, port and on-correct-database.
    part.reset();
    int rc = PI_OK;
    do {
      const unsigned char key = part.getCurrentKey();
      EXPECT_TRUE(key == 2 || key == 3 || key == 4) << "option " << int(key);
    } while ((rc = part.nextOption()) == PI_OK);
    EXPECT_EQ(rc, PI_NO_DATA);

    EXPECT_EQ(part.getBooleanOption(DBConnectInfoEnum::OnCorrectDatabase), c.onCorrectDatabase);
    unsigned hostLength = 0;
    const unsigned char* host = part.getStringOption(DBConnectInfoEnum::Host, hostLength);
    if (c.host) {
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(textOf(host, hostLength), *c.host);
    } else {
      EXPECT_EQ(host, nullptr);
    }
    int port = 0;
    const int portRc = part.getIntOption(DBConnectInfoEnum::Port, port);
    EXPECT_EQ(portRc == PI_OK, c.port != 0);
    EXPECT_EQ(port, c.port);

    // The exchange does not log on: the session goes on to AUTHENTICATE.
    Request authenticate(MessageTypeEnum::Authenticate);
    buildAuthenticate(authenticate, TestServer::kUser, {"SCRAMSHA256"}, clientNonce());
    ASSERT_TRUE(authenticate.sendOn(wire));
    auto challengeReply = wire.receiveReply();
    ASSERT_TRUE(challengeReply);
    auto challenge = readChallenge(*challengeReply);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->method, "SCRAMSHA256");
  }
}

struct AuthenticateCase {
  const char* user;
  std::vector<std::string> offered;
  const char* chosen;  // null: refused at once
};

TEST(TestServerInterop, AuthenticateFirstRound) {
  TestServer server;
  const AuthenticateCase cases[] = {
      {TestServer::kUser, {"SCRAMSHA256"}, "SCRAMSHA256"},
      // What the client offers by default: LDAP, the slow and the plain password method.
      {TestServer::kUser, {"LDAP", "SCRAMPBKDF2SHA256", "SCRAMSHA256"}, "SCRAMPBKDF2SHA256"},
      {"SHAUSER", {"SCRAMPBKDF2SHA256", "SCRAMSHA256"}, "SCRAMSHA256"},
      {"PBKDFUSER", {"SCRAMPBKDF2SHA256", "SCRAMSHA256"}, "SCRAMPBKDF2SHA256"},
      // An unknown user is challenged all the same and refused only at CONNECT.
      {"NOBODY", {"SCRAMSHA256"}, "SCRAMSHA256"},
      {"NOBODY", {"SCRAMPBKDF2SHA256"}, "SCRAMPBKDF2SHA256"},
      // A known user without any offered method: the reply carries the error instead.
      {"PBKDFUSER", {"SCRAMSHA256"}, nullptr},
  };
  Bytes lastServerNonce;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " chooses " + (c.chosen ? c.chosen : "nothing"));
    Wire wire(server.port());
    ASSERT_TRUE(wire.isOpen());
    ASSERT_TRUE(wire.initialise());
    Request request(MessageTypeEnum::Authenticate);
    buildAuthenticate(request, c.user, c.offered, clientNonce());
    ASSERT_TRUE(request.sendOn(wire));
    auto reply = wire.receiveReply();
    ASSERT_TRUE(reply);
    if (c.chosen == nullptr) {
      ReplyPacket packet(reply->raw());
      ASSERT_TRUE(packet.validate(reply->received));
      expectFirstReplyHeader(packet);
      ReplySegment segment = packet.GetFirstSegment();
      EXPECT_EQ(segment.getSegmentKind(), SegmentKindEnum::Error);
      EXPECT_TRUE(segment.FindPart(PartKind(PartKindEnum::Authentication)).isEmpty());
      const auto errors = readErrors(segment);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, 10);
      EXPECT_EQ(errors[0].sqlState, "28000");
      continue;
    }
    auto challenge = readChallenge(*reply);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->method, c.chosen);
    if (challenge->method == "SCRAMSHA256") {
      ASSERT_EQ(challenge->nested.size(), 2u);
    } else {
      // Salt of 16 bytes, server nonce, 32-bit big-endian iteration count of at least 15000.
      ASSERT_EQ(challenge->nested.size(), 3u);
      EXPECT_EQ(challenge->nested[0].size(), 16u);
      ASSERT_EQ(challenge->nested[2].size(), 4u);
      const Bytes& n = challenge->nested[2];
      const std::uint32_t iterations =
          (std::uint32_t(n[0]) << 24) | (std::uint32_t(n[1]) << 16) | (std::uint32_t(n[2]) << 8) | n[3];
      EXPECT_GE(iterations, 15000u);
    }
    EXPECT_FALSE(challenge->nested[0].empty());
    EXPECT_GE(challenge->nested[1].size(), 16u);
    EXPECT_NE(challenge->nested[1], lastServerNonce) << "server nonce repeated";
    lastServerNonce = challenge->nested[1];
  }
}

TEST(TestServerInterop, RefusedConnect) {
  TestServer server;
  // A wrong proof, an unknown user, and a user the server always refuses.
  const char* const users[] = {TestServer::kUser, "NOBODY", "REFUSED"};
  for (const char* user : users) {
    SCOPED_TRACE(user);
    Wire wire(server.port());
    ASSERT_TRUE(wire.isOpen());
    ASSERT_TRUE(wire.initialise());
    Request authenticate(MessageTypeEnum::Authenticate);
    buildAuthenticate(authenticate, user, {"SCRAMSHA256"}, clientNonce());
    ASSERT_TRUE(authenticate.sendOn(wire));
    auto challengeReply = wire.receiveReply();
    ASSERT_TRUE(challengeReply);
    auto challenge = readChallenge(*challengeReply);
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->method, "SCRAMSHA256");

    Request connect(MessageTypeEnum::Connect);
    buildConnect(connect, user, "SCRAMSHA256", Bytes(32, 0));
    ASSERT_TRUE(connect.sendOn(wire));
    auto reply = wire.receiveReply();
    ASSERT_TRUE(reply);
    ReplyPacket packet(reply->raw());
    ASSERT_TRUE(packet.validate(reply->received));
    // No session was opened: the header carries no session id.
    EXPECT_EQ(packet.getSessionID(), 0);
    EXPECT_EQ(packet.getPacketCount(), 0);
    ReplySegment segment = packet.GetFirstSegment();
    EXPECT_EQ(segment.getSegmentKind(), SegmentKindEnum::Error);
    EXPECT_TRUE(segment.FindPart(PartKind(PartKindEnum::Authentication)).isEmpty());
    const auto errors = readErrors(segment);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 10);
    EXPECT_EQ(errors[0].level, ErrorLevelEnum::Error);
    EXPECT_EQ(errors[0].sqlState, "28000");
    EXPECT_EQ(errors[0].text, "authentication failed");

    // The session is not logged on: a statement is refused, not run ...
    Request statement(MessageTypeEnum::ExecuteDirect);
    statement.addArgumentPart(PartKindEnum::Command, bytesOfText("SELECT * FROM DUMMY"));
    ASSERT_TRUE(statement.sendOn(wire));
    auto refused = wire.receiveReply();
    ASSERT_TRUE(refused);
    ReplyPacket refusedPacket(refused->raw());
    ASSERT_TRUE(refusedPacket.validate(refused->received));
    ReplySegment refusedSegment = refusedPacket.GetFirstSegment();
    EXPECT_EQ(refusedSegment.getSegmentKind(), SegmentKindEnum::Error);
    EXPECT_TRUE(refusedSegment.FindPart(PartKind(PartKindEnum::ResultSet)).isEmpty());
    const auto statementErrors = readErrors(refusedSegment);
    ASSERT_EQ(statementErrors.size(), 1u);
    EXPECT_EQ(statementErrors[0].code, 1033);

    // ... and the spent challenge cannot be answered a second time.
    ASSERT_TRUE(connect.sendOn(wire));
    auto again = wire.receiveReply();
    ASSERT_TRUE(again);
    ReplyPacket againPacket(again->raw());
    ASSERT_TRUE(againPacket.validate(again->received));
    ReplySegment againSegment = againPacket.GetFirstSegment();
    EXPECT_EQ(againSegment.getSegmentKind(), SegmentKindEnum::Error);
    EXPECT_TRUE(againSegment.FindPart(PartKind(PartKindEnum::ConnectOptions)).isEmpty());
    EXPECT_EQ(againPacket.getSessionID(), 0);
  }
}

class TestServerInteropFault : public ::testing::TestWithParam<const char*> {};

TEST_P(TestServerInteropFault, MalformedReplyIsRejected) {
  TestServer::Options options;
  options.faults = {std::string("malformed variant=") + GetParam()};
  TestServer server(options);
  Wire wire(server.port());
  ASSERT_TRUE(wire.isOpen());
  ASSERT_TRUE(wire.initialise());
  Request request(MessageTypeEnum::Authenticate);
  buildAuthenticate(request, TestServer::kUser, {"SCRAMSHA256"}, clientNonce());
  ASSERT_TRUE(request.sendOn(wire));
  auto reply = wire.receiveReply();
  ASSERT_TRUE(reply) << "no reply header";
  ReplyPacket packet(reply->raw());
  EXPECT_FALSE(packet.validate(reply->received));
  if (reply->buffer.size() != reply->received) {
    // Measured against every byte that arrived, the reply is no better.
    ReplyPacket whole(reply->raw());
    EXPECT_FALSE(whole.validate(static_cast<unsigned>(reply->buffer.size())));
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, TestServerInteropFault,
                         ::testing::Values("short_part", "part_beyond_segment", "bad_varpart"));

}  // namespace
