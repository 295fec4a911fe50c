/*
 * Plays the database side of the wire protocol over loopback TCP, so that a client can log on,
 * prepare, execute and fetch with no database behind it. The constructor encodes the reply parts
 * that stay the same and opens one listener per volume; the accept threads give each connection a
 * Session on a thread of its own. A Session reads one request, splits it into parts, dispatches on
 * the message type and answers before it reads the next. Sessions share the peer's rows, ready
 * parts and atomic counters, while cursors and logon state stay per connection. AUTHENTICATE must
 * precede CONNECT, and most requests need both.
 */
#include "BenchPeer.hpp"

#include "BenchBytes.hpp"
#include "BenchPeerItab.hpp"
#include "BenchPeerLob.hpp"
#include "BenchPeerWide.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qesa::bench {

namespace {

// Packet layout: 32-byte packet header, 24-byte segment header, parts of a
// 16-byte header and data padded to 8 bytes; everything little-endian.
constexpr std::size_t PacketHeaderSize = 32;
constexpr std::size_t SegmentHeaderSize = 24;
constexpr std::size_t PartHeaderSize = 16;
// readRequest sizes its buffer from the length in the packet header before those bytes arrive, so
// this bounds the allocation a single header can cause.
constexpr std::uint32_t MaxRequestVarpart = 64 * 1024 * 1024;
// Statement ids of the text table: "TEXT" in the high bytes.
constexpr std::uint64_t TextStatementTag = 0x5445585400000000ULL;
// The type byte textRowIsWhole expects at the start of a row of the text table.
constexpr unsigned char StringCode = 29;

// Segment kinds, message types, function codes, part kinds.
constexpr unsigned char ReplyKind = 2;
constexpr unsigned char ErrorKind = 5;
// readRequest takes this byte from offset 13 of the segment header, and serve dispatches on it.
enum MessageType : unsigned char {
  ExecuteDirect = 2,
  Prepare = 3,
  XaStart = 5,
  XaJoin = 6,
  Execute = 13,
  Ping = 25,
  Authenticate = 65,
  Connect = 66,
  Commit = 67,
  Rollback = 68,
  CloseResultSet = 69,
  DropStatementId = 70,
  FetchNext = 71,
  Disconnect = 77,
  DbConnectInfo = 82,
  ExecuteItab = 78,
  InsertNextItab = 80,
};
enum FunctionCode : std::int16_t {
  NilCode = 0,
  InsertCode = 2,
  SelectCode = 5,
  FetchCode = 10,
  CommitCode = 11,
  RollbackCode = 12,
  ConnectCode = 14,
  PingCode = 17,
  DisconnectCode = 18,
};
// The numbers serve both directions: find looks for them in requests, and encodePart and addTail
// write them into replies.
enum PartKind : unsigned char {
  CommandPart = 3,
  ResultSetPart = 5,
  ErrorPart = 6,
  StatementIdPart = 10,
  TransactionIdPart = 11,
  RowsAffectedPart = 12,
  ResultSetIdPart = 13,
  TopologyPart = 15,
  TableLocationPart = 16,
  ParametersPart = 32,
  PartitionInfoPart = 40,
  AuthenticationPart = 33,
  StatementContextPart = 39,
  ConnectOptionsPart = 42,
  FetchSizePart = 45,
  ParameterMetadataPart = 47,
  ResultSetMetadataPart = 48,
  TransactionFlagsPart = 64,
  DbConnectInfoReplyPart = 67,
  ItabResultChunkPart = 56,
  PlxRequestMetadataPart = 60,
};
// Part attributes.
constexpr unsigned char LastPacket = 0x01;
// The attributes are bits that addChunk combines: a result that fits into its first reply carries
// FirstPacket, LastPacket and ResultSetClosed, 0x04 | 0x01 | 0x10 = 0x15.
constexpr unsigned char NextPacket = 0x02;
constexpr unsigned char FirstPacket = 0x04;
constexpr unsigned char RowNotFound = 0x08;
constexpr unsigned char ResultSetClosed = 0x10;

// Rounds up to a multiple of 8: 13 becomes 20 with the low three bits cleared, 16, while 16 stays
// 16.
std::size_t pad8(std::size_t n) { return (n + 7) & ~std::size_t(7); }

// Option records: key, type code, value (INT 4 bytes, BIGINT/DOUBLE 8,
// BOOLEAN 1, STRING/BSTRING a 16-bit length and the bytes).
class OptionRecords {
 public:
  // Keeps a reference and appends behind whatever the vector already holds, so the vector must
  // outlive this object; logon relies on the appending to put several topology lines into one
  // buffer.
  explicit OptionRecords(std::vector<unsigned char>& out) : m_out(out) {}
  // Like the other writers it returns the object for chaining, and the order of the calls is the
  // order of the records on the wire.
  OptionRecords& integer(unsigned char key, std::int32_t v) {
    head(key, 3);
    put(m_out, v);
    return *this;
  }
  OptionRecords& bigint(unsigned char key, std::int64_t v) {
    head(key, 4);
    put(m_out, v);
    return *this;
  }
  OptionRecords& real(unsigned char key, double v) {
    head(key, 7);
    put(m_out, v);
    return *this;
  }
  OptionRecords& boolean(unsigned char key, bool v) {
    head(key, 28);
    m_out.push_back(v ? 1 : 0);
    return *this;
  }
  // The length field is a signed 16-bit value, so v may have at most 32767 bytes. The code
  // defaults to 29; the constructor passes 33 for the statement sequence, whose bytes are not
  // text.
  OptionRecords& string(unsigned char key, const std::string& v, unsigned char code = 29) {
    head(key, code);
    put(m_out, std::int16_t(v.size()));
    m_out.insert(m_out.end(), v.begin(), v.end());
    return *this;
  }
  // Counts records, not bytes. It serves as the argument count of the part, so it has to be read
  // after the last record is written.
  [[nodiscard]] std::int32_t count() const noexcept { return m_count; }

 private:
  void head(unsigned char key, unsigned char code) {
    m_out.push_back(key);
    m_out.push_back(code);
    ++m_count;
  }
  std::vector<unsigned char>& m_out;
  std::int32_t m_count = 0;
};

// A whole part: header, data, padding.
std::vector<unsigned char> encodePart(unsigned char kind, unsigned char attributes, std::int32_t argc,
                                      const std::vector<unsigned char>& data) {
  // The buffer starts zero-filled at its padded size, so the padding needs no step of its own: 13
  // data bytes give 16 + 16 = 32 bytes.
  std::vector<unsigned char> out(PartHeaderSize + pad8(data.size()), 0);
  out[0] = kind;
  out[1] = attributes;
  // A count above 32767 does not fit into the 16-bit field, which then holds -1 while the real
  // count goes to offset 4: 40000 rows are written as -1 and 40000. readRequest undoes the same
  // escape.
  putAt(out, 2, std::int16_t(argc > 32767 ? -1 : argc));
  putAt(out, 4, std::int32_t(argc > 32767 ? argc : 0));
  // The length without padding, so that the reader finds the end of the data; offset 12 takes the
  // padded length.
  putAt(out, 8, std::int32_t(data.size()));
  putAt(out, 12, std::int32_t(pad8(data.size())));
  if (!data.empty()) {
    std::memcpy(out.data() + PartHeaderSize, data.data(), data.size());
  }
  return out;
}

// One reply packet of one segment; the last part's data may stay outside the
// buffer (the row bytes) and is sent from where it lies.
class Reply {
 public:
  // Starts the packet over in the same buffer. The lengths and the part count stay 0 until send
  // knows them, so a reply must not leave by any other way than send.
  void begin(std::int64_t sessionId, std::int32_t packetCount, unsigned char kind, std::int16_t functionCode) {
    m_buffer.assign(PacketHeaderSize + SegmentHeaderSize, 0);
    putAt(m_buffer, 0, sessionId);
    putAt(m_buffer, 8, packetCount);
    putAt(m_buffer, 20, std::int16_t(1));
    putAt(m_buffer, PacketHeaderSize + 10, std::int16_t(1));  // segment number
    m_buffer[PacketHeaderSize + 12] = kind;
    putAt(m_buffer, PacketHeaderSize + 14, functionCode);
    m_parts = 0;
    // Forgets the previous reply's tail; otherwise a reply without one would send the old row
    // bytes again.
    m_tail = nullptr;
    m_tailLength = 0;
  }
  void add(const std::vector<unsigned char>& encodedPart) {
    m_buffer.insert(m_buffer.end(), encodedPart.begin(), encodedPart.end());
    ++m_parts;
  }
  void add(unsigned char kind, unsigned char attributes, std::int32_t argc, const std::vector<unsigned char>& data) {
    add(encodePart(kind, attributes, argc, data));
  }
  // The last part, its data sent from where it lies.
  void addTail(unsigned char kind, unsigned char attributes, std::int32_t argc, const unsigned char* data,
               std::uint32_t length) {
    // Puts only the 16 header bytes into the buffer. No part may be added afterwards, because send
    // places the data directly behind the buffer, and data must stay valid and unchanged until
    // send returns.
    m_buffer.push_back(kind);
    m_buffer.push_back(attributes);
    put(m_buffer, std::int16_t(argc > 32767 ? -1 : argc));
    put(m_buffer, std::int32_t(argc > 32767 ? argc : 0));
    put(m_buffer, std::int32_t(length));
    put(m_buffer, std::int32_t(pad8(length)));
    ++m_parts;
    m_tail = data;
    m_tailLength = length;
  }

  // Writes the lengths and sends the packet; false when the peer went away.
  bool send(int fd) {
    // Everything behind the 32-byte packet header, the padded tail included: a 72-byte buffer with
    // a 13-byte tail gives 72 - 32 + 16 = 56.
    const std::size_t varpart = m_buffer.size() - PacketHeaderSize + pad8(m_tailLength);
    putAt(m_buffer, 12, std::uint32_t(varpart));
    putAt(m_buffer, 16, std::uint32_t(varpart));
    // The segment length equals the packet's variable part because the packet holds exactly one
    // segment.
    putAt(m_buffer, PacketHeaderSize, std::int32_t(varpart));
    putAt(m_buffer, PacketHeaderSize + 8, std::int16_t(m_parts));
    // Source of the tail's 0 to 7 padding bytes. They are a piece of their own because the memory
    // behind the borrowed tail does not belong to this reply.
    static const unsigned char zeros[8] = {};
    // iovec has no const pointer, hence the casts; sendmsg only reads from these pieces.
    iovec parts[3] = {{m_buffer.data(), m_buffer.size()},
                      {const_cast<unsigned char*>(m_tail), m_tailLength},
                      {const_cast<unsigned char*>(zeros), pad8(m_tailLength) - m_tailLength}};
    iovec* at = parts;
    int left = 3;
    while (left > 0) {
      msghdr message{};
      message.msg_iov = at;
      message.msg_iovlen = std::size_t(left);
      // MSG_NOSIGNAL turns a connection closed by the client into an error return; without it
      // SIGPIPE would end the whole process by default.
      const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      // The socket may take only part of the bytes. With pieces of 72, 1000 and 0 bytes and 500
      // sent, the first piece is dropped, n becomes 428, and the second moves on by 428 with 572
      // left.
      std::size_t n = std::size_t(sent);
      // The >= also drops pieces of length 0, so a reply without a tail reaches left == 0 instead
      // of calling sendmsg with nothing to send.
      while (left > 0 && n >= at->iov_len) {
        n -= at->iov_len;
        ++at;
        --left;
      }
      if (left > 0) {
        at->iov_base = static_cast<unsigned char*>(at->iov_base) + n;
        at->iov_len -= n;
      }
    }
    return true;
  }

 private:
  std::vector<unsigned char> m_buffer;
  int m_parts = 0;
  // Borrowed, never freed here; null when the reply has no tail.
  const unsigned char* m_tail = nullptr;
  std::uint32_t m_tailLength = 0;
};

// Logon messages: parameter collections (a count byte and 0, then each
// parameter behind its length header).
std::vector<std::string> decodeCollection(const unsigned char* p, std::size_t n, bool& ok) {
  // ok stays false on each early return although the parameters read so far are handed back, so a
  // caller must test ok before it uses them.
  std::vector<std::string> out;
  ok = false;
  if (n < 3) {
    return out;
  }
  unsigned count;
  // The count may stand in either of the two bytes as long as the other is 0: {0, 3} and {3, 0}
  // both mean three parameters. Two nonzero bytes are refused.
  if (p[0] == 0) {
    count = p[1];
  } else if (p[1] == 0) {
    count = p[0];
  } else {
    return out;
  }
  std::size_t at = 2;
  while (at < n) {
    std::size_t length = p[at];
    std::size_t header = 1;
    // 0xF6 announces a little-endian 16-bit length and 0xFF a big-endian one: F6 00 01 and FF 01
    // 00 both mean 256. 0xF7 announces a 32-bit little-endian length; other first bytes are the
    // length itself.
    if (p[at] == 0xF6 || p[at] == 0xFF) {
      if (at + 3 > n) {
        return out;
      }
      length = p[at] == 0xF6 ? std::size_t(p[at + 1] | p[at + 2] << 8) : std::size_t(p[at + 1] << 8 | p[at + 2]);
      header = 3;
    } else if (p[at] == 0xF7) {
      if (at + 5 > n) {
        return out;
      }
      length = getAt<std::uint32_t>(p + at + 1);
      header = 5;
    }
    // Checked before the string is built, so a length running past the message ends the parse
    // instead of reading beyond n.
    if (at + header + length > n) {
      return out;
    }
    out.emplace_back(reinterpret_cast<const char*>(p + at + header), length);
    at += header + length;
  }
  // The announced count has to agree with the parameters found; a surplus or a missing one makes
  // the collection invalid.
  ok = out.size() == count;
  return out;
}

// Builds what decodeCollection reads. The count has a single byte and the longest length form two,
// which suits the one to three short parameters passed here; an encoded collection can itself be a
// parameter of another.
std::string encodeCollection(const std::vector<std::string>& parameters) {
  std::string out;
  out.push_back(char(parameters.size()));
  out.push_back(0);
  for (const std::string& p : parameters) {
    // Lengths up to 245 take one byte, since larger first bytes serve as markers. Above that 0xFF
    // and a big-endian length follow: 300 becomes FF 01 2C.
    if (p.size() <= 245) {
      out.push_back(char(p.size()));
    } else {
      out.push_back(char(0xFF));
      out.push_back(char(p.size() >> 8));
      out.push_back(char(p.size() & 0xFF));
    }
    out += p;
  }
  return out;
}

using Digest = std::array<unsigned char, 32>;

// HMAC with SHA-256 yields 32 bytes, just the size of Digest, so the reported length is not looked
// at.
Digest hmac(const std::string& key, const std::string& message) {
  Digest out{};
  unsigned length = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out.data(), &length);
  return out;
}
Digest sha(const Digest& d) {
  Digest out{};
  SHA256(d.data(), d.size(), out.data());
  return out;
}
// Lets a digest act as an HMAC key or be joined to a message. The explicit size matters because a
// digest may contain zero bytes.
std::string bytes(const Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }
// Throws when the generator fails, so that a salt or nonce of plain zeros is never handed out.
std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return out;
}

const std::string ScramSha256 = "SCRAMSHA256";
const std::string ScramPbkdf2 = "SCRAMPBKDF2SHA256";
// Sent to the client in the challenge and used again in logon; both sides must derive with the
// same count or the proof cannot match.
constexpr std::uint32_t Pbkdf2Iterations = 15000;

// A view into Session::request, valid until the next readRequest refills that buffer.
struct RequestPart {
  unsigned char kind = 0;
  std::int32_t argc = 0;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
};

}  // namespace

// One connection, served by its own thread. From outside, the peer's destructor only shuts the
// socket down, joins the thread and then closes the socket.
struct BenchPeer::Session {
  BenchPeer& peer;
  int fd;
  // Counted from 1 and set by acceptLoop before the thread starts; execute uses volume - 1 as the
  // index into the peer's row counters.
  int volume = 1;
  std::thread thread;
  // Given by logon. Until then sendPlain and sendError put 0 into the packet header.
  std::int64_t sessionId = 0;
  bool connected = false;
  // Logon state between AUTHENTICATE and CONNECT.
  std::string method, salt, serverNonce, clientNonce;
  // Set by authenticate and cleared by the next CONNECT, so one challenge is good for one proof.
  bool challenged = false;
  // Open cursors: result id -> next row.
  std::map<std::uint64_t, std::int64_t> cursors;
  // Starts at 1 so that 0, which fetchNext substitutes for a missing id, never names a cursor.
  std::uint64_t nextResultId = 1;
  // Fills the low half of a statement id; the high half is a tag from which execute recognizes the
  // kind of statement.
  std::uint64_t nextStatementId = 1;
  std::vector<std::int32_t> rowsAffected;  // the last EXECUTE's counts
  // Holds the whole current packet; parts points into it.
  std::vector<unsigned char> request;
  std::vector<RequestPart> parts;
  unsigned char messageType = 0;
  bool commit = false;
  std::int32_t packetCount = 0;
  Reply reply;
  ItabSink itab;  // the table written through EXECUTE ITAB / INSERT NEXT ITAB
  BenchPeerLob lobs;
  // addTail borrows these bytes, so they must not change between building the reply and sending
  // it. As a member the vector keeps its capacity from one execute to the next.
  std::vector<unsigned char> wideRow;  // the point query's last row

  Session(BenchPeer& owner, int socket) : peer(owner), fd(socket) {}

  // The connection opens with a 14-byte greeting whose first four bytes are all 0xFF; anything
  // else ends it unanswered. After that requests and replies alternate until readRequest or serve
  // returns false.
  void run() {
    unsigned char init[14];
    if (!receive(init, sizeof init) || getAt<std::uint32_t>(init) != 0xFFFFFFFFu) {
      return;
    }
    // Protocol 4.20, little-endian.
    const unsigned char answer[8] = {0x04, 0x14, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00};
    if (::send(fd, answer, sizeof answer, MSG_NOSIGNAL) != ssize_t(sizeof answer)) {
      return;
    }
    // The flag is looked at only between requests. A thread waiting in recv is woken by the
    // destructor's shutdown of the socket.
    while (!peer.m_stopping.load() && readRequest()) {
      // A plain tally that orders no other memory access, so relaxed is enough.
      peer.m_requests.fetch_add(1, std::memory_order_relaxed);
      if (!serve()) {
        return;
      }
    }
  }

  // TCP may deliver fewer bytes than asked for, hence the loop. A closed connection (0) is a
  // failure even in the middle of a packet; n = 0 succeeds at once, as for a packet without a
  // variable part.
  bool receive(unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) {
          continue;
        }
        return false;
      }
      p += got;
      n -= std::size_t(got);
    }
    return true;
  }

  // Reads one request and splits its first segment into parts; every length
  // is checked against the bytes received.
  bool readRequest() {
    // Refilling the buffer invalidates the parts of the previous request. False ends the session;
    // true with messageType 0 stands for a packet without a usable segment, which matches no case
    // in serve.
    request.resize(PacketHeaderSize);
    if (!receive(request.data(), PacketHeaderSize)) {
      return false;
    }
    const std::uint32_t varpart = getAt<std::uint32_t>(request.data() + 12);
    if (varpart > MaxRequestVarpart || (request[22] & 0x02) != 0) {
      return false;  // oversized or compressed: never announced by this peer
    }
    // Kept to be echoed in the reply's header; only the answer to Ping sends 0 instead.
    packetCount = getAt<std::int32_t>(request.data() + 8);
    request.resize(PacketHeaderSize + varpart);
    if (!receive(request.data() + PacketHeaderSize, varpart)) {
      return false;
    }
    parts.clear();
    messageType = 0;
    // The bytes of such a packet have been read already, so the stream stands at the next packet
    // header and the session can go on.
    if (getAt<std::int16_t>(request.data() + 20) < 1 || varpart < SegmentHeaderSize) {
      return true;
    }
    const unsigned char* segment = request.data() + PacketHeaderSize;
    const std::int32_t segmentLength = std::min<std::int32_t>(getAt<std::int32_t>(segment), std::int32_t(varpart));
    const std::int16_t count = getAt<std::int16_t>(segment + 8);
    messageType = segment[13];
    // Tells whether the request commits by itself; sendCounts reports an open transaction only
    // when it does not.
    commit = segment[14] != 0;
    std::size_t at = SegmentHeaderSize;
    for (int i = 0; i < count && at + PartHeaderSize <= std::size_t(segmentLength); ++i) {
      RequestPart part;
      part.kind = segment[at];
      // -1 says that the real count stands in the 32-bit field at offset 4, the counterpart of
      // encodePart.
      const std::int16_t argc = getAt<std::int16_t>(segment + at + 2);
      part.argc = argc == -1 ? getAt<std::int32_t>(segment + at + 4) : argc;
      const std::int32_t length = getAt<std::int32_t>(segment + at + 8);
      if (length < 0 || at + PartHeaderSize + std::size_t(length) > std::size_t(segmentLength)) {
        break;
      }
      part.data = segment + at + PartHeaderSize;
      part.length = std::uint32_t(length);
      parts.push_back(part);
      // Parts begin at multiples of 8, so the step uses the padded length: 13 data bytes move on
      // by 16 + 16 = 32.
      at += PartHeaderSize + pad8(std::size_t(length));
    }
    return true;
  }

  // Returns the first part of that kind, later ones being ignored, or null. The pointer leads into
  // parts and lasts until the next request.
  const RequestPart* find(unsigned char kind) const {
    for (const RequestPart& p : parts) {
      if (p.kind == kind) {
        return &p;
      }
    }
    return nullptr;
  }

  // A reply of headers only, for requests that need nothing but an acknowledgement.
  bool sendPlain(std::int16_t functionCode) {
    reply.begin(connected ? sessionId : 0, packetCount, ReplyKind, functionCode);
    return reply.send(fd);
  }

  // Exactly five characters of sqlstate are copied, so it must have at least five. The result is
  // that of the send: after an error that went out, the session reads on.
  bool sendError(std::int32_t code, const char* sqlstate, const std::string& text) {
    std::vector<unsigned char> entry;
    put(entry, code);
    put(entry, std::int32_t(0));
    put(entry, std::uint32_t(text.size()));
    entry.push_back(1);  // error level
    entry.insert(entry.end(), sqlstate, sqlstate + 5);
    entry.insert(entry.end(), text.begin(), text.end());
    // The fixed fields and sqlstate take 18 bytes. This leaves at least one zero behind the text
    // and rounds up to 8: with 21 characters, 39 bytes grow to (21 + 26) & ~7 = 40.
    entry.resize((text.size() + 26) & ~std::size_t(7), 0);
    reply.begin(connected ? sessionId : 0, packetCount, ErrorKind, NilCode);
    reply.add(ErrorPart, 0, 1, entry);
    return reply.send(fd);
  }

  // False ends the session, either because a send failed or after Disconnect. The first switch
  // holds the messages that are answered without a logon.
  bool serve() {
    switch (messageType) {
      case Authenticate:
        return authenticate();
      case Connect:
        return logon();
      case DbConnectInfo: {
        std::vector<unsigned char> data;
        OptionRecords options(data);
        options.boolean(4, true);  // this is the database asked for
        reply.begin(0, packetCount, ReplyKind, NilCode);
        reply.add(DbConnectInfoReplyPart, 0, options.count(), data);
        return reply.send(fd);
      }
      case Ping:
        reply.begin(sessionId, 0, ReplyKind, PingCode);
        return reply.send(fd);
      default:
        break;
    }
    // From here on a logon is required. The connection stays open after the error, so the client
    // may still authenticate.
    if (!connected) {
      return sendError(1033, "HY000", "error while parsing protocol: request before logon");
    }
    bool sent = false;
    // The LOB table is asked before the ordinary handlers. If serveLob returns true a reply was
    // attempted and sent holds its outcome; if false nothing went out and the switch below takes
    // the request.
    if (BenchPeerLob::mayServe(messageType) && serveLob(sent)) return sent;
    switch (messageType) {
      case ExecuteDirect:
        return executeDirect();
      case Prepare:
        return prepare();
      case Execute:
        return execute();
      // Both messages share one handler, which looks at messageType to see whether a table
      // description must come along.
      case ExecuteItab:
      case InsertNextItab:
        return tableChunk();
      case XaStart: {
        // A fixed token, the byte 8 and eight letters, the same for each session; no transaction
        // is recorded.
        const std::vector<unsigned char> token{8, 'B', 'E', 'N', 'C', 'H', 'T', 'X', 'N'};
        reply.begin(sessionId, packetCount, ReplyKind, NilCode);
        reply.add(TransactionIdPart, 0, 1, token);
        return reply.send(fd);
      }
      case XaJoin:
        return sendPlain(NilCode);
      case FetchNext:
        return fetchNext();
      case CloseResultSet:
        if (const RequestPart* ids = find(ResultSetIdPart)) {
          // Bounded by the count and by the bytes that came: a count of 3 with 16 bytes closes two
          // cursors. Ids that are unknown or already closed are ignored by erase.
          for (std::int32_t i = 0; i < ids->argc && std::uint32_t(i + 1) * 8 <= ids->length; ++i) {
            cursors.erase(getAt<std::uint64_t>(ids->data + 8 * i));
          }
        }
        return sendPlain(NilCode);
      case DropStatementId:
        // Nothing is stored per statement, since execute goes by the id alone, so there is nothing
        // to release.
        return sendPlain(NilCode);
      case Commit:
      case Rollback: {
        std::vector<unsigned char> data;
        OptionRecords options(data);
        // Key 1 reports the commit and key 0 the rollback. Key 4 is the flag sendCounts raises for
        // an open write transaction, and both answers take it back.
        options.boolean(messageType == Commit ? 1 : 0, true).boolean(4, false).boolean(5, false);
        reply.begin(sessionId, packetCount, ReplyKind, messageType == Commit ? CommitCode : RollbackCode);
        reply.add(TransactionFlagsPart, 0, options.count(), data);
        return reply.send(fd);
      }
      case Disconnect:
        (void)sendPlain(DisconnectCode);
        // Ends run after the client had its answer; whether that send worked makes no difference
        // any more.
        return false;
      default:
        return sendError(7, "HY000", "feature not supported: message type " + std::to_string(messageType));
    }
  }

  // The requests of the LOB table (BenchPeerLob); false for any other.
  bool serveLob(bool& sent) {
    // Copies only the descriptions of the parts; their data pointers still lead into the request
    // buffer.
    std::vector<BenchPeerLob::RequestPart> view;
    for (const RequestPart& p : parts) view.push_back({p.kind, p.argc, p.data, p.length});
    BenchPeerLob::Answer answer;
    // False before anything is sent, so that serve can hand the request to its own cases.
    if (!lobs.serve(messageType, commit, view, answer)) return false;
    if (answer.errorCode != 0) {
      sent = sendError(answer.errorCode, "HY000", answer.errorText);
      return true;
    }
    reply.begin(sessionId, packetCount, ReplyKind, answer.functionCode);
    for (const BenchPeerLob::ReplyPart& part : answer.parts)
      reply.add(part.kind, part.attributes, part.argc, part.data);
    if (answer.withContext) reply.add(peer.m_contextPart);
    sent = reply.send(fd);
    return true;
  }

  bool authenticate() {
    const RequestPart* part = find(AuthenticationPart);
    bool ok = false;
    const std::vector<std::string> params =
        part != nullptr ? decodeCollection(part->data, part->length, ok) : std::vector<std::string>{};
    // The user comes first and then pairs of method and client nonce, hence an odd number of at
    // least three: {user, method, nonce}.
    if (!ok || params.size() < 3 || params.size() % 2 != 1 || params[0] != peer.m_options.user) {
      return sendError(10, "28000", "authentication failed");
    }
    method.clear();
    // The peer's order decides, not the client's: SCRAMSHA256 is taken whenever it is offered, and
    // the PBKDF2 method only without it.
    for (const std::string& wanted : {ScramSha256, ScramPbkdf2}) {
      for (std::size_t i = 1; i + 1 < params.size() && method.empty(); i += 2) {
        if (params[i] == wanted) {
          method = wanted;
          clientNonce = params[i + 1];
        }
      }
    }
    if (method.empty()) {
      return sendError(10, "28000", "authentication failed");
    }
    // Fresh for each AUTHENTICATE and kept in the session, because logon computes its keys and
    // both proofs over the same values.
    salt = randomBytes(16);
    serverNonce = randomBytes(48);
    std::vector<std::string> challenge{salt, serverNonce};
    if (method == ScramPbkdf2) {
      const std::uint32_t n = Pbkdf2Iterations;
      // The count goes big-endian: 15000 is 0x3A98, so the bytes are 00 00 3A 98.
      challenge.push_back(std::string{char(n >> 24), char(n >> 16 & 0xFF), char(n >> 8 & 0xFF), char(n & 0xFF)});
    }
    challenged = true;
    // A collection within a collection: the challenge is encoded first and then travels as the
    // second parameter behind the method name.
    const std::string message = encodeCollection({method, encodeCollection(challenge)});
    reply.begin(0, packetCount, ReplyKind, NilCode);
    reply.add(AuthenticationPart, 0, 1, std::vector<unsigned char>(message.begin(), message.end()));
    return reply.send(fd);
  }

  // Checks the client proof against the configured password and answers
  // with the server proof, the connect options and the topology.
  bool logon() {
    if (!challenged) {
      return sendError(1033, "HY000", "error while parsing protocol: unexpected CONNECT");
    }
    // Cleared before the proof is checked, so a failed attempt needs a new AUTHENTICATE with a new
    // salt and nonce.
    challenged = false;
    const RequestPart* part = find(AuthenticationPart);
    bool ok = false;
    std::vector<std::string> params =
        part != nullptr ? decodeCollection(part->data, part->length, ok) : std::vector<std::string>{};
    std::vector<std::string> proof;
    if (ok && params.size() >= 3) {
      // The proof is itself a collection inside the third parameter. ok is passed on, so a
      // malformed inner collection fails the logon like a malformed outer one.
      proof = decodeCollection(reinterpret_cast<const unsigned char*>(params[2].data()), params[2].size(), ok);
    }
    Digest salted{};
    const std::string& password = peer.m_options.password;
    // The methods differ only here: one HMAC of the salt keyed with the password, or PBKDF2 with
    // 15000 rounds. All keys below derive from salted in the same way.
    if (method == ScramSha256) {
      salted = hmac(password, salt);
    } else {
      PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        int(salt.size()), int(Pbkdf2Iterations), EVP_sha256(), int(salted.size()), salted.data());
    }
    const Digest clientKey = sha(salted);
    const Digest storedKey = sha(clientKey);
    const Digest serverKey = hmac(bytes(salted), salt);
    bool verified = ok && params[0] == peer.m_options.user && params[1] == method && proof.size() == 1 &&
                    proof[0].size() == clientKey.size();
    if (verified) {
      // The client sends its key XORed with this mask. The same XOR gives the key back (0x5A ^
      // 0x3C = 0x66 and 0x66 ^ 0x3C = 0x5A), and its hash must equal storedKey.
      const Digest mask = hmac(bytes(storedKey), salt + serverNonce + clientNonce);
      Digest key{};
      for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<unsigned char>(proof[0][i]) ^ mask[i];
      }
      const Digest check = sha(key);
      // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
      verified = CRYPTO_memcmp(check.data(), storedKey.data(), check.size()) == 0;
    }
    if (!verified) {
      return sendError(10, "28000", "authentication failed");
    }
    // The order differs from the mask's: the client nonce comes first here and last there.
    const Digest serverProof = hmac(bytes(serverKey), clientNonce + salt + serverNonce);
    // The shift adds an even number to an odd base, so ids stay odd and distinct: counter values
    // 0, 1 and 2 end in 1, 3 and 5. None is 0, the id used before logon.
    sessionId = std::int64_t(0x5EED000000000001ULL + (peer.m_nextSessionId.fetch_add(1) << 1));
    connected = true;

    reply.begin(sessionId, packetCount, ReplyKind, ConnectCode);
    const std::string authentication = encodeCollection({method, encodeCollection({bytes(serverProof)})});
    reply.add(AuthenticationPart, 0, 1, std::vector<unsigned char>(authentication.begin(), authentication.end()));
    std::vector<unsigned char> data;
    OptionRecords connectOptions(data);
    connectOptions
        .integer(1, std::int32_t(sessionId & 0x7FFFFFFF))           // connection id
        .boolean(2, true)                                           // complete array execution
        .boolean(4, peer.m_options.largeBulk)                       // large bulk operations
        .string(11, "BEN")                                          // system id
        .integer(12, 1)                                             // data format version
        .integer(23, 8)                                             // data format version 2
        .integer(16, 8)                                             // engine data format version
        .boolean(14, true)                                          // select for update
        .boolean(18, true)                                          // split batch commands
        .integer(21, 1)                                             // ignore unknown parts
        .boolean(27, false)                                         // scrollable result sets
        .boolean(28, true)                                          // client info NULL values
        .boolean(30, false)                                         // non-transactional prepare
        .integer(34, 1)                                             // little-endian
        .integer(41, 0)                                             // active-active protocol
        .boolean(43, true)                                          // query time-out
        .string(44, "2.00.080.00.1700000000")                       // full version
        .string(45, "BEN")                                          // database name
        .integer(53, 0x2 | 0x4 | 0x8 | 0x100);                      // flag set 1
    if (peer.m_options.volumes > 1) connectOptions.integer(15, 2);  // distribution by statement
    reply.add(ConnectOptionsPart, 0, connectOptions.count(), data);
    data.clear();
    const int volumes = std::max(peer.m_options.volumes, 1);
    for (int v = 1; v <= volumes; ++v) {
      // Each line starts with its number of records, then the records follow in the same buffer.
      // The 8 is written by hand and must agree with the eight calls below.
      OptionRecords line(data);
      put(data, std::int16_t(8));
      line.integer(5, v)
          .string(1, "127.0.0.1")
          .integer(2, peer.port(v))
          .string(3, "127.0.0.1")
          .real(4, 0.0)
          .boolean(6, v == 1)
          .boolean(7, v == volume)
          .integer(8, 3);
    }
    reply.add(TopologyPart, 0, volumes, data);
    return reply.send(fd);
  }

  // The client's wish, raised to at least 1 so that a request for 0 or fewer rows still moves the
  // cursor on; without the part the peer's default holds.
  std::int32_t fetchSize() const {
    const RequestPart* part = find(FetchSizePart);
    if (part == nullptr || part->length < 4) {
      return peer.m_options.defaultFetchSize;
    }
    return std::max<std::int32_t>(getAt<std::int32_t>(part->data), 1);
  }

  // The next chunk of a cursor as the reply's last part; the cursor is
  // closed on the server once its rows are all sent.
  void addChunk(std::uint64_t id, bool first) {
    // A reference into the map, so advancing next advances the cursor. With 250 rows and a fetch
    // size of 100 the chunks are 100, 100 and 50 rows if the byte limit allows.
    std::int64_t& next = cursors[id];
    const EncodedRows& rows = peer.m_rows;
    std::int64_t n = std::min<std::int64_t>(fetchSize(), rows.count() - next);
    if (n > 0 && rows.bytes(next, n) > peer.m_options.maxChunkBytes) {
      // Whole rows below the byte limit (at least one).
      std::int64_t low = 1;
      // Searches for the largest number of rows within the limit. With n = 8 and room for 5: mid 5
      // fits, 7 and 6 do not, and low ends at 5. A single row is never tested, so one goes out
      // even above the limit.
      std::int64_t high = n;
      while (low < high) {
        // Rounded up so that low = mid makes progress: between 3 and 4 it tries 4, where rounding
        // down would try 3 forever.
        const std::int64_t mid = (low + high + 1) / 2;
        if (rows.bytes(next, mid) <= peer.m_options.maxChunkBytes) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      n = low;
    }
    // The chunk begins at the old position, which has to be saved before next moves on.
    const std::int64_t start = next;
    next += n;
    // Known as soon as the last row is in the chunk, so the closing flags travel with the last
    // rows and the client needs no further, empty fetch.
    const bool exhausted = next >= rows.count();
    unsigned char attributes = first ? FirstPacket : 0;
    attributes |= exhausted ? LastPacket | ResultSetClosed : NextPacket;
    // Happens only for a table without rows, since a cursor that has reached the end is erased and
    // cannot be fetched from again.
    if (exhausted && n == 0) {
      attributes |= RowNotFound;
    }
    reply.addTail(ResultSetPart, attributes, std::int32_t(n), rows.row(start), std::uint32_t(rows.bytes(start, n)));
    if (exhausted) {
      // Must come last: next refers to the entry that is erased here.
      cursors.erase(id);
    }
  }

  // Skips white space and compares six letters without regard to case. Only the beginning counts,
  // so a statement starting with a comment or with WITH is not taken for a query.
  static bool isQuery(const RequestPart* command) {
    if (command == nullptr) {
      return false;
    }
    std::uint32_t at = 0;
    while (at < command->length && std::isspace(command->data[at])) {
      ++at;
    }
    static const char select[] = "SELECT";
    // at never exceeds the length, so the subtraction cannot wrap; an empty or blank command ends
    // here.
    if (command->length - at < 6) {
      return false;
    }
    for (int i = 0; i < 6; ++i) {
      if (std::toupper(command->data[at + i]) != select[i]) {
        return false;
      }
    }
    return true;
  }

  // Any INSERT with integer parameters, hash-partitioned by the first one
  // over the volumes; the parameter count is that of the markers.
  bool prepare() {
    // The order decides: the two tables known by name come first, then four markers on a single
    // volume mean the bench row, and what remains is described as integer parameters.
    const RequestPart* command = find(CommandPart);
    if (namesTextTable(command)) return prepareText();
    if (command != nullptr && BenchPeerWide::namesTable(command->data, command->length)) return prepareWide();
    std::int32_t markers = 0;
    // Counts each question mark in the text, also one inside a literal; without a command the
    // count stays 0.
    for (std::uint32_t i = 0; command != nullptr && i < command->length; ++i) markers += command->data[i] == '?';
    if (markers == BenchRow::Columns && peer.m_options.volumes <= 1) return prepareBenchRow();
    const int volumes = std::max(peer.m_options.volumes, 1);
    reply.begin(sessionId, packetCount, ReplyKind, InsertCode);
    std::vector<unsigned char> id(8, 0);
    // Made from the volume and not from a counter: every statement of this kind prepared on one
    // volume gets the same id.
    putAt(id, 0, std::uint64_t(0xBE5C000000000000ULL) + std::uint64_t(volume));
    reply.add(StatementIdPart, 0, 1, id);
    std::vector<unsigned char> metadata;
    for (std::int32_t i = 0; i < markers; ++i) {
      // One 16-byte descriptor per marker, with the fields prepareBenchRow writes one by one:
      // options, type, direction, no name, length 10 and fraction 0.
      const unsigned char descriptor[16] = {0x02, 3, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0, 0, 0, 0, 0};
      metadata.insert(metadata.end(), descriptor, descriptor + 16);
    }
    reply.add(ParameterMetadataPart, 0, markers, metadata);
    // The partitioning refers to the first parameter, so without markers there is nothing to
    // describe.
    if (volumes > 1 && markers > 0) addPartitionParts(volumes);
    return reply.send(fd);
  }

  // The table's volumes and its hash partitioning by the first parameter.
  void addPartitionParts(int volumes) {
    std::vector<unsigned char> locations;
    for (int v = 1; v <= volumes; ++v) put(locations, std::uint32_t(v));
    reply.add(TableLocationPart, 0, volumes, locations);
    // A 16-byte head, 8 bytes for the one partitioning parameter and 8 for each volume: three
    // volumes give 16 + 8 + 24 = 48 bytes.
    std::vector<unsigned char> info(16, 0);
    info[0] = 2;  // hash
    putAt(info, 8, std::int32_t(1));
    putAt(info, 12, std::int32_t(volumes));
    put(info, std::int32_t(1));
    const unsigned char parameter[4] = {0, 'I', 2, 0};
    info.insert(info.end(), parameter, parameter + 4);
    for (int v = 1; v <= volumes; ++v) {
      put(info, std::uint32_t(v));
      put(info, std::uint32_t(v));
    }
    reply.add(PartitionInfoPart, 0, 1, info);
  }

  // Every prepared text is an INSERT of one row of BenchRows' four columns;
  // the TIMESTAMP goes as LONGDATE (data format version 8).
  bool prepareBenchRow() {
    std::vector<unsigned char> id;
    // The high half differs from TextStatementTag, so execute does not hold these rows to the text
    // table's format.
    put(id, std::uint64_t(0x5354415445000000ull + nextStatementId++));
    std::vector<unsigned char> metadata;
    // Describes the same four columns as the result set metadata in the constructor, in the same
    // order but with other field positions; a change to the bench row concerns both.
    const struct {
      unsigned char code;
      std::int16_t length;
      std::uint16_t fraction;
    } columns[] = {{BenchRow::IntCode, 10, 0},
                   {BenchRow::NVarCharCode, BenchRow::NameLength, 0},
                   {BenchRow::DecimalCode, BenchRow::DecimalPrecision, BenchRow::DecimalScale},
                   {BenchRow::LongdateCode, 27, 7}};
    for (const auto& c : columns) {
      metadata.push_back(0x02);  // nullable
      metadata.push_back(c.code);
      metadata.push_back(1);  // IN
      metadata.push_back(0);
      put(metadata, std::uint32_t(0xFFFFFFFFu));  // no name
      put(metadata, c.length);
      put(metadata, c.fraction);
      put(metadata, std::uint32_t(0));
    }
    reply.begin(sessionId, packetCount, ReplyKind, InsertCode);
    reply.add(StatementIdPart, 0, 1, id);
    reply.add(ParameterMetadataPart, 0, BenchRow::Columns, metadata);
    return reply.send(fd);
  }

  static bool namesTextTable(const RequestPart* command) {
    // Matched byte for byte, so a lower-case name is not found. The search leaves out the
    // literal's terminating zero, which the command text does not contain.
    static const char table[] = "BENCHTEXT";
    return command != nullptr && std::search(command->data, command->data + command->length, table,
                                             table + sizeof table - 1) != command->data + command->length;
  }

  // The text table: one NVARCHAR parameter.
  bool prepareText() {
    std::vector<unsigned char> id;
    // The counter stays in the low 32 bits, which execute masks off to find the tag: the third
    // statement gets 0x5445585400000003.
    put(id, std::uint64_t(TextStatementTag + nextStatementId++));
    std::vector<unsigned char> metadata{0x02, BenchRow::NVarCharCode, 1, 0};
    put(metadata, std::uint32_t(0xFFFFFFFFu));  // no name
    put(metadata, std::int16_t(5000));
    put(metadata, std::uint16_t(0));
    put(metadata, std::uint32_t(0));
    reply.begin(sessionId, packetCount, ReplyKind, InsertCode);
    reply.add(StatementIdPart, 0, 1, id);
    reply.add(ParameterMetadataPart, 0, 1, metadata);
    return reply.send(fd);
  }

  // The point query: one INTEGER parameter, the 20 columns described once here.
  bool prepareWide() {
    std::vector<unsigned char> id;
    put(id, std::uint64_t(BenchPeerWide::StatementTag + nextStatementId++));
    reply.begin(sessionId, packetCount, ReplyKind, SelectCode);
    reply.add(StatementIdPart, 0, 1, id);
    reply.add(ParameterMetadataPart, 0, 1, BenchPeerWide::parameterMetadata());
    reply.add(peer.m_wideMetadataPart);
    if (peer.m_options.volumes > 1) addPartitionParts(peer.m_options.volumes);
    return reply.send(fd);
  }

  // Its row, in a result closed with this reply; nothing described anew.
  bool executeWide(const RequestPart* parameters) {
    std::int32_t key = 0;
    // The point query takes exactly one row of parameters; a missing part, an array or a value
    // that parameterId refuses gets an error, not a result.
    if (parameters == nullptr || parameters->argc != 1 ||
        !BenchPeerWide::parameterId(parameters->data, parameters->length, key)) {
      return sendError(1033, "HY000", "error while parsing protocol: one INTEGER parameter expected");
    }
    wideRow.clear();
    BenchPeerWide::encodeRow(key, wideRow);
    std::vector<unsigned char> idData;
    // Uses up a result id but registers no cursor, because the result is closed with this reply; a
    // fetch with this id gets the invalid id error.
    put(idData, std::uint64_t(nextResultId++));
    reply.begin(sessionId, packetCount, ReplyKind, SelectCode);
    reply.add(ResultSetIdPart, 0, 1, idData);
    reply.add(peer.m_contextPart);
    reply.addTail(ResultSetPart, FirstPacket | LastPacket | ResultSetClosed, 1, wideRow.data(),
                  std::uint32_t(wideRow.size()));
    return reply.send(fd);
  }

  // A row of the text table holds one STRING value whose length prefix
  // matches the bytes that came; anything else is refused.
  bool textRowIsWhole(const RequestPart& parameters) const {
    // A row is the type byte, the length prefix and the text. A text of 300 bytes comes as 1D F6
    // 2C 01 and the 300 bytes, so 4 + 300 = 304 must be the part's length.
    if (parameters.argc != 1 || parameters.length < 2 || parameters.data[0] != StringCode) return false;
    const unsigned char prefix = parameters.data[1];
    std::uint64_t header = 2;
    std::uint64_t length = prefix;
    if (prefix == 246) {
      header = 4;
      length = parameters.length >= 4 ? getAt<std::uint16_t>(parameters.data + 2) : ~0ull;
    } else if (prefix == 247) {
      header = 6;
      length = parameters.length >= 6 ? getAt<std::uint32_t>(parameters.data + 2) : ~0ull;
    } else if (prefix > 245) {
      // 248 to 255 are no length prefixes here, so such a row is refused.
      return false;
    }
    return header + length == parameters.length;
  }

  // Every row executed, one row each.
  bool execute() {
    const RequestPart* parameters = find(ParametersPart);
    const RequestPart* statement = find(StatementIdPart);
    // A missing or short id becomes 0, which is not the text table's tag, so the request is merely
    // counted.
    const std::uint64_t statementId =
        statement != nullptr && statement->length >= 8 ? getAt<std::uint64_t>(statement->data) : 0;
    // Tested first because the point query answers with a row, while everything below answers with
    // counts.
    if ((statementId & ~0xFFFFFFFFULL) == BenchPeerWide::StatementTag) return executeWide(parameters);
    if (statement != nullptr && statement->length >= 8 &&
        (getAt<std::uint64_t>(statement->data) & ~0xFFFFFFFFULL) == TextStatementTag &&
        (parameters == nullptr || !textRowIsWhole(*parameters))) {
      return sendError(1033, "HY000", "error while parsing protocol: one row of one STRING value expected");
    }
    // The rows are taken from the part's count without decoding the values; an execute without
    // parameters counts as one row.
    const std::int32_t rows = parameters != nullptr ? parameters->argc : 1;
    peer.m_volumeRows[std::size_t(volume - 1)].fetch_add(std::uint64_t(rows), std::memory_order_relaxed);
    return sendCounts(rows);
  }

  // A chunk of a table written through the table writer (BenchPeerItab.cpp);
  // a chunk that completes the table gets a count for each row since the last one that did.
  bool tableChunk() {
    std::string error;
    const RequestPart* described = find(PlxRequestMetadataPart);
    // Only EXECUTE ITAB brings the description. INSERT NEXT ITAB continues with what itab kept
    // from it, so the two must arrive in that order on the same connection.
    if (messageType == ExecuteItab &&
        (described == nullptr || !itab.describe(described->data, described->length, error))) {
      return sendError(7, "HY000", "feature not supported: " + (described == nullptr ? "no table description" : error));
    }
    const RequestPart* chunk = find(ItabResultChunkPart);
    // A missing chunk is mapped to -1 and so shares the error path with a chunk that take refuses.
    // 0 is a success: the table is not complete yet, and the reply carries no counts.
    const std::int64_t rows = chunk == nullptr ? -1 : itab.take(chunk->data, chunk->length, error);
    if (rows < 0)
      return sendError(1033, "HY000", "error while parsing protocol: " + (chunk == nullptr ? "no table chunk" : error));
    return sendCounts(std::int32_t(rows));
  }

  // A count of 1 for each of rows (none for 0), and the open transaction.
  bool sendCounts(std::int32_t rows) {
    // Four bytes per row: 3 rows give 12 bytes holding three times the value 1.
    std::vector<unsigned char> counts(std::size_t(rows) * 4);
    for (std::int32_t r = 0; r < rows; ++r) putAt(counts, std::size_t(r) * 4, std::int32_t(1));
    reply.begin(sessionId, packetCount, ReplyKind, InsertCode);
    if (rows > 0) reply.add(RowsAffectedPart, 0, rows, counts);
    // A request that commits by itself leaves nothing open, so its reply has no transaction flags.
    if (!commit) {
      std::vector<unsigned char> data;
      OptionRecords flags(data);
      flags.boolean(4, true).boolean(5, false);  // a write transaction is open
      reply.add(TransactionFlagsPart, 0, flags.count(), data);
    }
    reply.add(peer.m_contextPart);
    return reply.send(fd);
  }

  bool executeDirect() {
    // Only a SELECT produces rows; any other command is acknowledged without looking at its text
    // further.
    if (!isQuery(find(CommandPart))) {
      return sendPlain(NilCode);  // the library's own SET statements and anything else
    }
    const std::uint64_t id = nextResultId++;
    // Registered before addChunk, which reads the position from the map. If all rows fit into this
    // reply, addChunk has erased the cursor again when it returns.
    cursors[id] = 0;
    reply.begin(sessionId, packetCount, ReplyKind, SelectCode);
    reply.add(peer.m_metadataPart);
    std::vector<unsigned char> idData;
    put(idData, id);
    reply.add(ResultSetIdPart, 0, 1, idData);
    reply.add(peer.m_contextPart);
    addChunk(id, true);
    return reply.send(fd);
  }

  bool fetchNext() {
    const RequestPart* idPart = find(ResultSetIdPart);
    const std::uint64_t id = idPart != nullptr && idPart->length >= 8 ? getAt<std::uint64_t>(idPart->data) : 0;
    // Has to come before addChunk, whose lookup with [] would create a cursor at row 0 for an
    // unknown id. A cursor that has delivered its last row counts as unknown, too.
    if (cursors.find(id) == cursors.end()) {
      return sendError(1002, "HY000", "invalid result set id");
    }
    reply.begin(sessionId, packetCount, ReplyKind, FetchCode);
    reply.add(peer.m_contextPart);
    addChunk(id, false);
    return reply.send(fd);
  }
};

// Created at the first call, which is thread-safe for a local static, and destroyed at process
// exit. If the constructor throws, the caller gets the exception and the next call tries again.
BenchPeer& BenchPeer::shared() {
  static BenchPeer instance{Options{}};
  return instance;
}

// m_rows reads m_options because options has been moved from by then; members are initialized in
// declaration order, so m_options must be declared before m_rows.
BenchPeer::BenchPeer(Options options) : m_options(std::move(options)), m_rows(m_options.rows) {
  // Column descriptors: options (nullable), type code, fraction, length,
  // a further attribute, then table, schema, column name and label offsets
  // into the names block.
  struct Column {
    unsigned char code;
    std::uint16_t fraction;
    std::int16_t length;
    const char* name;
  } columns[BenchRow::Columns] = {
      {BenchRow::IntCode, 0, 10, "ID"},
      {BenchRow::NVarCharCode, 0, BenchRow::NameLength, "NAME"},
      {BenchRow::DecimalCode, BenchRow::DecimalScale, BenchRow::DecimalPrecision, "AMOUNT"},
      {BenchRow::LongdateCode, 7, 27, "CREATED"},
  };
  std::vector<unsigned char> data;
  std::vector<unsigned char> names;
  for (const Column& c : columns) {
    data.push_back(0x02);
    data.push_back(c.code);
    put(data, c.fraction);
    put(data, c.length);
    put(data, std::uint16_t(0));
    put(data, std::uint32_t(0xFFFFFFFF));
    put(data, std::uint32_t(0xFFFFFFFF));
    // The offset is taken before the name is appended: ID lies at 0, NAME at 3, AMOUNT at 8 and
    // CREATED at 15, each behind its length byte. Column name and label share one entry.
    put(data, std::uint32_t(names.size()));
    put(data, std::uint32_t(names.size()));
    names.push_back(static_cast<unsigned char>(std::strlen(c.name)));
    names.insert(names.end(), c.name, c.name + std::strlen(c.name));
  }
  // The names follow all the descriptors, four of 24 bytes each here, and the offsets above count
  // from the start of this block.
  data.insert(data.end(), names.begin(), names.end());
  m_metadataPart = encodePart(ResultSetMetadataPart, 0, BenchRow::Columns, data);
  m_wideMetadataPart = encodePart(ResultSetMetadataPart, 0, BenchPeerWide::Columns, BenchPeerWide::resultMetadata());
  data.clear();
  OptionRecords context(data);
  context.string(1, std::string(8, '\x01'), 33).bigint(2, 1);  // statement sequence, server time
  m_contextPart = encodePart(StatementContextPart, 0, context.count(), data);

  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_listener < 0) {
    throw std::runtime_error("bench peer: no socket");
  }
  // The port stays 0, so bind chooses a free one; getsockname then writes it back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_listener);
    throw std::runtime_error("bench peer: cannot listen on loopback");
  }
  m_port = ntohs(address.sin_port);
  const int volumes = std::max(m_options.volumes, 1);
  m_volumeRows.reset(new std::atomic<std::uint64_t>[std::size_t(volumes)]);
  // Before C++20 a default-constructed atomic holds no defined value, so each counter is set
  // before a session can add to it.
  for (int v = 0; v < volumes; ++v) m_volumeRows[std::size_t(v)].store(0);
  for (int v = 2; v <= volumes; ++v) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in extra{};
    extra.sin_family = AF_INET;
    extra.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t extraLength = sizeof extra;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&extra), sizeof extra) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&extra), &extraLength) != 0) {
      if (listener >= 0) ::close(listener);
      throw std::runtime_error("bench peer: cannot listen on loopback");
    }
    // Volume 1 uses m_listener, so volume v is found at index v - 2 in both vectors.
    m_extraListeners.push_back(listener);
    m_extraPorts.push_back(ntohs(extra.sin_port));
  }
  // The threads start last: a session may read the ports, the counters and the ready parts at
  // once, and the accept threads index m_extraListeners, which must not grow any more.
  m_acceptThread = std::thread([this] { acceptLoop(m_listener, 1); });
  for (std::size_t i = 0; i < m_extraListeners.size(); ++i) {
    // Index 0 is volume 2, hence the + 2; i is captured by value because the loop goes on while
    // the thread runs.
    m_extraAcceptThreads.emplace_back([this, i] { acceptLoop(m_extraListeners[i], int(i) + 2); });
  }
}

BenchPeer::~BenchPeer() {
  // Set before the sockets are shut down, so that a loop woken by the shutdown already sees it.
  m_stopping.store(true);
  ::shutdown(m_listener, SHUT_RDWR);
  for (int listener : m_extraListeners) ::shutdown(listener, SHUT_RDWR);
  // The accept threads must be gone before m_sessions is walked, or one of them could still add a
  // session that nobody joins.
  m_acceptThread.join();
  for (std::thread& thread : m_extraAcceptThreads) thread.join();
  ::close(m_listener);
  // Closed only after the joins, so that no accept call can meet a reused descriptor number.
  for (int listener : m_extraListeners) ::close(listener);
  std::lock_guard<std::mutex> lock(m_mutex);
  // First all sockets are shut down and only then are the threads joined, so the sessions wind
  // down side by side instead of one after the other.
  for (auto& session : m_sessions) {
    ::shutdown(session->fd, SHUT_RDWR);
  }
  for (auto& session : m_sessions) {
    // The thread uses fd to its very end, so the join has to come before the close.
    session->thread.join();
    ::close(session->fd);
  }
}

// Runs once per volume on its own thread. An interrupted call or a connection aborted early is
// tried again; any other error, such as the one after the destructor's shutdown, ends the loop.
void BenchPeer::acceptLoop(int listener, int volume) {
  while (!m_stopping.load()) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return;
    }
    // Without TCP_NODELAY small segments could wait for the client's acknowledgement and add delay
    // to the replies.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asked again under the lock: a connection accepted while the peer was stopping is closed here
    // instead of getting a session.
    if (m_stopping.load()) {
      ::close(fd);
      return;
    }
    m_sessions.push_back(std::make_unique<Session>(*this, fd));
    // The session lives on the heap, so this pointer stays good for the thread when the list
    // grows.
    Session* session = m_sessions.back().get();
    // Set before the thread starts, which then reads it without a lock.
    session->volume = volume;
    session->thread = std::thread([session] {
      // Afterwards the socket is only shut down, which tells the client that the session is over.
      // The descriptor stays open until the destructor has joined the thread, so its number cannot
      // pass to another connection before that.
      session->run();
      ::shutdown(session->fd, SHUT_RDWR);
    });
  }
}

}  // namespace qesa::bench
