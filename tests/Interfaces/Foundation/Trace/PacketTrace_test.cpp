/*
 * Checks the text that packet tracing prints for hand-made request and reply packets. buildPacket
 * lays out the raw bytes, a packet or part object is placed over them, printed streams it into a
 * string, and the result is compared with literal text whose dump rows come from dumpLine. The
 * global MaxPacketTraceSize picks the form: -1 gives the full form, 0 the short one, and a
 * positive number limits the part data shown. It has to be set before printed is called, and the
 * fixture puts it back.
 */
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mio/base/impl/sstream.hpp"

using namespace Communication::Protocol;

namespace {

// Copies sizeof(T) bytes in the machine's byte order, so the field width comes from T. Callers
// name T: a plain 7 would be deduced as int and fill 4 bytes of the 8-byte session id. The range
// from at to at + sizeof(T) must lie inside b.
template <class T>
void put(std::vector<unsigned char>& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

struct PartShape {
  unsigned char kind;
  unsigned char attributes;
  short arguments;
  int bigArguments;
  std::string data;
};

// A packet of one segment holding the given parts, laid out by hand.
std::vector<unsigned char> buildPacket(bool request, const std::vector<PartShape>& parts, unsigned char kind,
                                       short functionCode) {
  std::size_t partsBytes = 0;
  // A part takes a 16-byte header plus its data rounded up to a multiple of 8: 20 bytes become (20
  // + 7) & ~7 = 24, so the part takes 40. The loop that writes the parts must advance by the same
  // sum, or it would leave the buffer.
  for (const PartShape& p : parts) partsBytes += 16 + ((p.data.size() + 7) & ~std::size_t{7});
  const std::size_t segmentLength = 24 + partsBytes;
  // The packet header takes 32 bytes, and the segment length counts its own 24-byte header. Two
  // parts of 8 data bytes give 24 + 2 * 24 = 72, the length the request test expects. Zero filling
  // covers the padding and the fields not set below.
  std::vector<unsigned char> b(32 + segmentLength, 0);
  put<long long>(b, 0, 7);
  put<int>(b, 8, 1);
  put<unsigned>(b, 12, static_cast<unsigned>(segmentLength));
  put<unsigned>(b, 16, static_cast<unsigned>(segmentLength));
  put<short>(b, 20, 1);
  const std::size_t s = 32;
  put<int>(b, s + 0, static_cast<int>(segmentLength));
  put<int>(b, s + 4, 0);
  put<short>(b, s + 8, static_cast<short>(parts.size()));
  put<short>(b, s + 10, 1);
  b[s + 12] = kind;
  // The bytes from 13 on depend on the direction: a request keeps two single-byte fields at 13 and
  // 14, a reply a two-byte function code at 14.
  if (request) {
    b[s + 13] = 2;  // EXECUTEDIRECT
    b[s + 14] = 1;  // autocommit
  } else {
    put<short>(b, s + 14, functionCode);
  }
  std::size_t at = s + 24;
  for (const PartShape& p : parts) {
    b[at] = p.kind;
    b[at + 1] = p.attributes;
    put<short>(b, at + 2, p.arguments);
    put<int>(b, at + 4, p.bigArguments);
    // Both fields hold the size without padding, so the position of the next part follows only
    // after rounding up.
    put<int>(b, at + 8, static_cast<int>(p.data.size()));
    put<int>(b, at + 12, static_cast<int>(p.data.size()));
    std::memcpy(b.data() + at + 16, p.data.data(), p.data.size());
    at += 16 + ((p.data.size() + 7) & ~std::size_t{7});
  }
  return b;
}

template <class T>
std::string printed(const T& value) {
  mion::basic_ostringstream<char> os(mion::allocator::global_allocator());
  os << value;
  auto text = os.str();
  return std::string(text.c_str(), text.size());
}

// Builds one dump row by overwriting fields in 73 blanks, so short rows keep their bars in place.
// Sixteen bytes need 16 * 3 - 1 = 47 hex columns, which fill 8 to 54 exactly. The offset may have
// at most 7 digits, because 7 - offset.size() is unsigned.
std::string dumpLine(const std::string& offset, const std::string& hex, const std::string& chars) {
  std::string line(73, ' ');
  line.replace(0, 7, std::string(7 - offset.size(), ' ') + offset);
  line[7] = '|';
  line.replace(8, hex.size(), hex);
  line[55] = '|';
  line.replace(56, chars.size(), chars);
  line[72] = '|';
  return line + "\n";
}

class PacketTraceTest : public ::testing::Test {
 protected:
  // The limit is global, so a value left behind by one test would change the output of the next.
  void TearDown() override { MaxPacketTraceSize = -1; }
};

TEST_F(PacketTraceTest, RequestInFullAndShortForm) {
  auto bytes = buildPacket(true, {{3, 0, 1, 0, "SELECT 1"}, {33, 0, 2, 0, "secretpw"}}, 1, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  MaxPacketTraceSize = -1;
  const std::string full = printed(packet);
  const std::string expected = std::string("<REQUEST>\n") +
                               "  SESSION ID: 7 PACKET COUNT: 1\n"
                               "  VARPART LENGTH: 72 VARPART SIZE: 72\n"
                               "  NO OF SEGMENTS: 1\n"
                               "    SEGMENT 1 OF 1 MESSAGE TYPE: EXECUTEDIRECT\n"
                               "      LENGTH: 72 OFFSET: 0\n"
                               "      NO OF PARTS: 2 NUMBER: 1\n"
                               "      KIND: CMD AUTOCOMMIT: 1\n"
                               "      OPTIONS: ()\n"
                               "      PART 1 COMMAND\n"
                               "        LENGTH: 8 SIZE: 8\n"
                               "        ARGUMENTS: 1\n"
                               "        ATTRIBUTES: ()\n"
                               "        DATA:\n" +
                               dumpLine("0", "53 45 4C 45 43 54 20 31", "SELECT 1") +
                               "      PART 2 AUTHENTICATION\n"
                               "        LENGTH: 8 SIZE: 8\n"
                               "        ARGUMENTS: 2\n"
                               "        ATTRIBUTES: ()\n"
                               "        DATA:\n"
                               "</REQUEST>\n";
  EXPECT_EQ(full, expected);
  // Follows from the comparison above, but states the rule by itself: the password bytes must stay
  // out of the trace even if the layout changes.
  EXPECT_EQ(full.find("secretpw"), std::string::npos);

  MaxPacketTraceSize = 0;
  // In the short form an argument count of 1 is left out while 2 is printed, and empty attributes
  // are dropped.
  EXPECT_EQ(printed(packet),
            "<REQUEST>\n"
            "  MESSAGE TYPE: EXECUTEDIRECT, AUTOCOMMIT: 1\n"
            "    PART 1 COMMAND, LENGTH: 8\n"
            "    PART 2 AUTHENTICATION, LENGTH: 8, ARGUMENTS: 2\n"
            "</REQUEST>\n");
}

TEST_F(PacketTraceTest, ReplyInFullAndShortForm) {
  // Attributes 0x05 have bits 0 and 2 set, printed as two names. The data bytes 1 to 8 are control
  // characters, hence the dots, and this part is dumped even at limit 0.
  auto bytes = buildPacket(false, {{10, 0x05, 1, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}}, 2, 5);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  MaxPacketTraceSize = 0;
  EXPECT_EQ(printed(packet),
            "<REPLY>\n"
            "  FUNCTION CODE: 5\n"
            "    PART 1 STATEMENTID, LENGTH: 8, ATTRIBUTES: (FIRST_PACKET|LAST_PACKET)\n" +
                dumpLine("0", "01 02 03 04 05 06 07 08", "........") + "</REPLY>\n");
  MaxPacketTraceSize = -1;
  const std::string full = printed(packet);
  EXPECT_NE(full.find("    SEGMENT 1\n      LENGTH: 48 OFFSET: 0\n      NO OF PARTS: 1 NUMBER: 1\n      KIND: "
                      "RETURN\n      FUNCTION CODE: 5\n      PART 1 STATEMENTID\n"),
            std::string::npos)
      << full;
}

TEST_F(PacketTraceTest, SizeLimitSuppressesTheRest) {
  const std::string data = "ABCDEFGHIJKLMNOPQRST";  // 20 bytes
  auto bytes = buildPacket(true, {{3, 0, 1, 0, data}}, 1, 0);
  RequestPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  Part part = packet.getFirstSegment().getFirstPart();
  // With 20 bytes of data, a limit of 16 lets one full row through and then prints the notice.
  MaxPacketTraceSize = 16;
  const std::string cut = printed(part);
  EXPECT_NE(cut.find(dumpLine("0", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50", "ABCDEFGHIJKLMNOP") +
                     "      <Remaining part data suppressed due to trace packet size limit of = 16>\n"),
            std::string::npos)
      << cut;
  // A limit equal to the length is not exceeded. The second row starts at byte 16, and its offset
  // is printed in hexadecimal as 10.
  MaxPacketTraceSize = 20;
  const std::string whole = printed(part);
  EXPECT_NE(whole.find(dumpLine("10", "51 52 53 54", "QRST")), std::string::npos) << whole;
  EXPECT_EQ(whole.find("suppressed"), std::string::npos);
}

TEST_F(PacketTraceTest, HexDumpColumns) {
  // 0x1F and 0xC3 become dots, while 0x7F and the blank pass through unchanged.
  const unsigned char bytes[] = {0x1F, 0xC3, 0x7F, 0x20};
  EXPECT_EQ(printed(_tracebuffer{bytes, 4}), dumpLine("0", "1F C3 7F 20", "..\x7F "));
  EXPECT_EQ(printed(_tracebuffer{bytes, 0}), "");
}

TEST_F(PacketTraceTest, ConnectOptions) {
  // FlagSet1 = 5 (INT), a BIGINT record, a BOOLEAN and a STRING.
  std::string data;
  // A record is an option id, a type code and a value. The value 5 is stored low byte first and
  // has bits 0 and 2 set, hence two flag names. The explicit length keeps the zero bytes, at which
  // a plain literal would end.
  data += std::string("\x35\x03\x05\x00\x00\x00", 6);
  // The type is reported as unexpected, yet its 8 value bytes must be skipped for the next record
  // to be found.
  data += std::string("\x01\x04", 2) + std::string(8, '\0');
  data += std::string("\x0E\x1C\x01", 3);
  // A two-byte length precedes the text. The letters d and b are hex digits, so inside the same
  // literal they would become part of the last escape.
  data += std::string("\x2D\x1D\x02\x00", 4) + "db";
  auto bytes = buildPacket(false, {{42, 0, 4, 0, data}}, 2, 14);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes.data()));
  ConnectOptionsPart options(packet.GetFirstSegment().getFirstPart());
  mion::basic_ostringstream<char> os(mion::allocator::global_allocator());
  os << options;
  auto text = os.str();
  EXPECT_EQ(std::string(text.c_str(), text.size()),
            "\tFlagSet1: 5 (0x5)\n\t\tHoldCursorOverRollbackSupported\n\t\tSupportFullCompileOnPrepare\n"
            "\tConnectionID: UNEXPECTED TYPECODE(4)\n"
            "\tSelectForUpdateSupported: true\n"
            "\tDatabaseName: db\n");
}

}  // namespace
