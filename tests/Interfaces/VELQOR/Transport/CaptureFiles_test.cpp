/*
 * Checks that a transport can record a session into two files and later answer the same session
 * from them without a network. The send file holds the requests and the receive file the replies,
 * both as length-prefixed records behind a three-record header. In replay a request is compared
 * with the recorded one, so calls must come in the recorded order; a mismatch or a missing record
 * raises an error and leaves the transport closed. Authentication data is zeroed in the recording.
 */
#include "Interfaces/VELQOR/Transport/CaptureFiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/RequestBuilder.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"
#include "Interfaces/VELQOR/Transport/UriTransport.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using VELQOR::ConnectionURI;
using VELQOR::SocketCommunication;
using Args = qesa::test::UriArgs;
using qesa::test::Failure;
using qesa::test::failureOf;
using qesa::test::makeTransport;
using Bytes = std::vector<unsigned char>;

using qesa::test::alloc;

int errorOf(const std::function<void()>& f) { return failureOf(f).number; }

// A request of one segment whose one part is of the given kind and holds text.
Bytes request(unsigned char messageType, unsigned char partKind, const std::string& text) {
  // The part's data starts at offset 72 and is padded to a multiple of 8, while the length at
  // offset 64 stays unpadded: "SELECT 1 FROM DUMMY" has 19 bytes, so 72 + 24 = 96 is asked for.
  Bytes p = qesa::test::requestPacket(messageType, 72 + ((text.size() + 7) & ~std::size_t{7}), 0);
  p[56] = partKind;
  qesa::test::put32(p, 64, static_cast<std::uint32_t>(text.size()));
  std::memcpy(p.data() + 72, text.data(), text.size());
  return p;
}

// packet is taken by value because request gets a writable pointer; the caller's bytes stay as
// they were and can be used again for the replay.
Bytes exchange(SocketCommunication& c, Bytes packet, bool compress = false) {
  long long time = 0;
  c.request(packet.data(), packet.size(), 5000, time, compress);
  unsigned char small[256];
  // receive may put a block from the allocator in place of small; that block then belongs to this
  // function, which copies it and gives it back.
  void* buffer = small;
  unsigned long length = 0;
  c.receive(&buffer, sizeof small, length, 5000, time, alloc());
  const auto* bytes = static_cast<unsigned char*>(buffer);
  Bytes reply(bytes, bytes + length);
  if (buffer != small) alloc().deallocate(buffer);
  return reply;
}

// The payload lengths of a capture file's records, with the payloads.
std::vector<std::string> captureRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::uint32_t length = 0;
  // Ends at the first place where no full 4-byte length is left. The length is read in the
  // machine's own byte order.
  while (in.read(reinterpret_cast<char*>(&length), 4)) {
    std::string payload(length, '\0');
    in.read(payload.data(), length);
    out.push_back(payload);
  }
  return out;
}

class CaptureReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/qesa-capture-XXXXXX";
    dir = ::mkdtemp(pattern);
    name = dir + "/session";
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
  std::string name;
};

TEST_F(CaptureReplayTest, StateArgumentsAreCheckedWhenTheTransportIsMade) {
  const std::string at = "127.0.0.1:1";
  EXPECT_EQ(makeTransport(at, {{"CAPTUREREPLAYSTATE", ""}})->getCaptureState(), VELQOR::CaptureFiles::Off);
  EXPECT_EQ(makeTransport(at, {{"CAPTUREREPLAYSTATE", "CaPtUrE"}, {"CAPTUREREPLAYTESTNAME", name}})->getCaptureState(),
            VELQOR::CaptureFiles::Capture);
  // An unknown state is refused even with a test name, and a known one is refused without it, each
  // with its own error number.
  EXPECT_EQ(errorOf([&] {
              makeTransport(at, {{"CAPTUREREPLAYSTATE", "record"}, {"CAPTUREREPLAYTESTNAME", name}});
            }),
            200007);
  EXPECT_EQ(errorOf([&] { makeTransport(at, {{"CAPTUREREPLAYSTATE", "capture"}}); }), 200002);
  // The capture above left both files; without the reply file a replay cannot start.
  ASSERT_EQ(::unlink((name + "_recv.bin").c_str()), 0);
  try {
    makeTransport(at, {{"CAPTUREREPLAYSTATE", "replay"}, {"CAPTUREREPLAYTESTNAME", name}});
    ADD_FAILURE() << "replay without its reply file";
  } catch (const mion::exception& e) {
    EXPECT_EQ(e.error_no(), 200003);
    EXPECT_NE(std::string(e.what(alloc()).c_str()).find(name + "_recv.bin"), std::string::npos);
  }
}

TEST_F(CaptureReplayTest, ReplayAnswersTheCapturedSessionWithoutANetwork) {
  const Bytes info = qesa::test::requestPacket(qesa::test::kDbConnectInfo, 200);
  const Bytes big = qesa::test::requestPacket(qesa::test::kDbConnectInfo, 40000);
  const Bytes query = request(2, 3, "SELECT 1 FROM DUMMY");  // EXECUTEDIRECT with its COMMAND part
  const Bytes logon = request(65, 33, "TESTUSER secret proof bytes");
  std::vector<Bytes> replies;
  {
    // The server and c end with this block, c first because it is declared later, so the replay
    // below works from the files alone.
    qesa::test::TestServer server;
    auto c = makeTransport(std::string(server.host()) + ":" + std::to_string(server.port()),
                           {{"CAPTUREREPLAYSTATE", "capture"}, {"CAPTUREREPLAYTESTNAME", name}});
    c->open(5000);
    replies.push_back(exchange(*c, info));
    replies.push_back(exchange(*c, big, true));  // recorded before compression
    replies.push_back(exchange(*c, query));
    replies.push_back(exchange(*c, logon));
  }
  for (const char* suffix : {"_send.bin", "_recv.bin"}) {
    struct stat st {};
    ASSERT_EQ(::stat((name + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
  const auto sent = captureRecords(name + "_send.bin");
  // Three header records, one 14-byte record from opening the session, then one for each of the
  // four requests. On the receive side each reply takes two records, so the count there is 3 + 1 +
  // 2 * 4 = 12.
  ASSERT_EQ(sent.size(), 3u + 1u + 4u);
  // The explicit count keeps the terminating zero, which is part of the record: 15 characters plus
  // 1.
  EXPECT_EQ(sent[0], std::string("Request Packets", 16));
  EXPECT_EQ(sent[2], std::string("End of Header", 14));
  EXPECT_EQ(sent[3].size(), 14u);
  EXPECT_EQ(sent[5].size(), big.size());
  EXPECT_NE(sent[6].find("SELECT 1 FROM DUMMY"), std::string::npos);
  EXPECT_EQ(sent[7].size(), logon.size());
  EXPECT_EQ(sent[7].find("secret"), std::string::npos);  // the AUTHENTICATION part is zeroed
  const auto received = captureRecords(name + "_recv.bin");
  ASSERT_EQ(received.size(), 3u + 1u + 2u * replies.size());
  EXPECT_EQ(received[0], std::string("Reply Packets", 14));
  EXPECT_EQ(received[3].size(), 8u);
  EXPECT_EQ(received[4].size(), 56u);

  // The server is gone: replay needs none.
  auto r = makeTransport("127.0.0.1:1", {{"CAPTUREREPLAYSTATE", "replay"}, {"CAPTUREREPLAYTESTNAME", name}});
  r->open(5000);
  EXPECT_TRUE(r->isConnected());
  EXPECT_EQ(exchange(*r, info), replies[0]);
  EXPECT_EQ(exchange(*r, big, true), replies[1]);
  EXPECT_EQ(exchange(*r, query), replies[2]);
  EXPECT_EQ(exchange(*r, logon), replies[3]);
  // Past the end of the recording.
  EXPECT_EQ(errorOf([&] { exchange(*r, info); }), 200004);
  EXPECT_FALSE(r->isConnected());

  // Another statement text than the recorded one is refused, and the transport closed.
  auto changed = makeTransport("127.0.0.1:1", {{"CAPTUREREPLAYSTATE", "replay"}, {"CAPTUREREPLAYTESTNAME", name}});
  changed->open(5000);
  EXPECT_EQ(exchange(*changed, info), replies[0]);
  // Recorded with compression asked for and replayed without it: this matches because the record
  // holds the uncompressed packet.
  EXPECT_EQ(exchange(*changed, big), replies[1]);
  // Differs from the recorded text in one digit and has the same length, so contents must be
  // compared, not just sizes.
  EXPECT_EQ(errorOf([&] { exchange(*changed, request(2, 3, "SELECT 2 FROM DUMMY")); }), 200006);
  EXPECT_FALSE(changed->isConnected());
}

TEST_F(CaptureReplayTest, RecordedLengthsAreCheckedAndLinksNeverFollowed) {
  // A link where a capture file goes is replaced, and its target left alone.
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(::symlink(victim.c_str(), (name + "_send.bin").c_str()), 0);
  makeTransport("127.0.0.1:1", {{"CAPTUREREPLAYSTATE", "capture"}, {"CAPTUREREPLAYTESTNAME", name}});
  std::ifstream in(victim);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  struct stat st {};
  // lstat reports on the name itself; stat would follow a link and show the victim's regular file.
  ASSERT_EQ(::lstat((name + "_send.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // Writes three records whose length counts the terminating zero, so "2.7" is stored with length
  // 4.
  auto header = [](std::ofstream& out, const char* first) {
    for (const std::string& text : {std::string(first), std::string("2.7"), std::string("End of Header")}) {
      const auto n = static_cast<std::uint32_t>(text.size() + 1);
      out.write(reinterpret_cast<const char*>(&n), 4);
      out.write(text.c_str(), n);
    }
  };
  // Lengths are little-endian: the first row announces 0x7FFFFFFF bytes with 3 present, the second
  // has 2 of its 4 length bytes, the third announces 8 and holds 3. They share the error of a
  // recording that has run out.
  const struct {
    const char* what;
    std::string received;  // behind the header records
    int error;
  } cases[] = {
      // Records the end of the file cuts short cannot be read whole.
      {"record longer than the file", std::string("\xFF\xFF\xFF\x7F", 4) + "abc", 200004},
      {"record length cut short", std::string("\x08\x00", 2), 200004},
      {"answer cut short", std::string("\x08\x00\x00\x00", 4) + "abc", 200004},
  };
  for (const auto& k : cases) {
    {
      std::ofstream sent(name + "_send.bin", std::ios::binary | std::ios::trunc);
      header(sent, "Request Packets");
      // The send file is whole, with the 14-byte record that belongs to open, so the error has to
      // come from the receive file.
      const std::uint32_t n = 14;
      sent.write(reinterpret_cast<const char*>(&n), 4);
      sent.write("\xFF\xFF\xFF\xFF\x04\x00\x14\x04\x00\x01\x00\x01\x01\x01", 14);
      std::ofstream received(name + "_recv.bin", std::ios::binary | std::ios::trunc);
      header(received, "Reply Packets");
      received << k.received;
    }
    auto r = makeTransport("127.0.0.1:1", {{"CAPTUREREPLAYSTATE", "replay"}, {"CAPTUREREPLAYTESTNAME", name}});
    EXPECT_EQ(errorOf([&] { r->open(5000); }), k.error) << k.what;
    EXPECT_FALSE(r->isConnected()) << k.what;
  }
}

TEST(CaptureBlankingTest, AuthenticationPartsAreZeroedAndABrokenLayoutEntirely) {
  Bytes packet = request(65, 33, "proof");
  VELQOR::CaptureFiles::blankAuthentication(packet.data(), packet.size());
  EXPECT_EQ(std::string(packet.begin() + 72, packet.begin() + 77), std::string(5, '\0'));
  EXPECT_EQ(packet[56], 33);  // the part header stays
  Bytes command = request(2, 3, "SELECT");
  VELQOR::CaptureFiles::blankAuthentication(command.data(), command.size());
  EXPECT_EQ(std::string(command.begin() + 72, command.begin() + 78), "SELECT");
  Bytes broken = request(65, 33, "proof");
  qesa::test::put32(broken, 64, 0x7FFFFFF0);  // a part longer than its packet
  VELQOR::CaptureFiles::blankAuthentication(broken.data(), broken.size());
  // When the part lengths cannot be followed, the secret cannot be located, so everything from
  // offset 32 on is zeroed, part header included.
  EXPECT_EQ(std::count(broken.begin() + 32, broken.end(), 0), static_cast<long>(broken.size() - 32));
}

}  // namespace
