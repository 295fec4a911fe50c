/*
 * Checks the hex dumps written to the trace file: row layout, character conversion, masking of
 * marked text and masking inside protocol buffers. Each test dumps a small buffer, then compares
 * rows taken from Lines(), which drops the varying addresses. A dump is a title, a rule, one row
 * for each 16 bytes and a closing rule, and the row indexes used in the tests follow from that.
 */
#include "krn/dptrc/zyrxxpr.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "krn/dptrc/dptrace_fixture.hpp"

namespace {

using namespace dptrctest;

class KernelTraceDump : public KernelTrace {
 protected:
  // Dump lines without their address column.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(Written());
    for (std::string line; std::getline(in, line);) {
      // Only lines that begin with 0x lose their first column, up to and including the two blanks
      // after it; titles and rules pass unchanged.
      auto const gap = line.find("  ");
      lines.push_back(line.rfind("0x", 0) == 0 && gap != std::string::npos ? line.substr(gap + 2) : line);
    }
    return lines;
  }
  void TearDown() override {
    // Hiding outlives a single test, so it is switched on again even if a test fails halfway.
    CTrcSetHiding(1);
    KernelTrace::TearDown();
  }
};

// 20 bytes make a full row and a row of 4, whose hex and text columns are padded to full width.
// The offset is decimal, and the unprintable byte 0x01 shows as a dot.
TEST_F(KernelTraceDump, LinesColumnsAndShortLastLine) {
  std::string data = "ABCDEFGHIJKLMNOPQRST";
  data[1] = '\x01';
  DpPrintBin(fp_, "title", data.data(), static_cast<int>(data.size()), 0, 0);
  std::vector<std::string> const expected = {
      "Adresse   Offset  title",
      std::string(72, '-'),
      "000000  41014344 45464748 494a4b4c 4d4e4f50 |A.CDEFGHIJKLMNOP|",
      "000016  51525354                            |QRST            |",
      std::string(72, '-'),
  };
  EXPECT_EQ(expected, Lines());
}

TEST_F(KernelTraceDump, ConversionModes) {
  // Mode 1 reads the bytes as EBCDIC, where 0x4B really is a dot; mode 0 reads them as ASCII,
  // where the same byte is K and the other three are unprintable.
  unsigned char const ebcdic[] = {0xC1, 0x7F, 0x81, 0x4B};
  DpPrintBin(fp_, "", ebcdic, 4, 1, 0);
  DpPrintBin(fp_, "", ebcdic, 4, 0, 0);
  DpPrintBin(fp_, "", "A", 1, 2, 0);
  DpPrintBin(fp_, "", ebcdic, 4, 3, 0);  // no such mode: nothing
  auto const lines = Lines();
  // Three dumps of four lines each; the call with mode 3 adds none, so the data rows are 2, 6 and
  // 10.
  ASSERT_EQ(12U, lines.size());
  EXPECT_EQ("000000  c17f814b                            |A\"a.            |", lines[2]);
  EXPECT_EQ("000000  c17f814b                            |...K            |", lines[6]);
  EXPECT_EQ("000000  41                                  |.               |", lines[10]);
  EXPECT_EQ(0xC1, PrToEbcdic('A'));
  EXPECT_EQ('A', PrToAscii(0xC1));
  // Bytes without a counterpart become a blank of the target code: 0x40 in EBCDIC, 0x20 in ASCII.
  EXPECT_EQ(0x40, PrToEbcdic(0x01));
  EXPECT_EQ(0x20, PrToAscii(0xFF));
  EXPECT_EQ('\t', PrToAscii(0x05));
}

// The markers are masked along with the text between them. The first marked part covers bytes 2 to
// 20, so "cd" at 21 and 22 stays readable in the second row.
TEST_F(KernelTraceDump, MarkedTextIsMasked) {
  std::string const data =
      "ab"
      "SID:ANON:secret-ATT"
      "cd"
      "SID:ANON:"
      "x-ATT";
  DpPrintBin(fp_, "", data.data(), static_cast<int>(data.size()), 0, 0);
  CTrcSetHiding(0);
  DpPrintBin(fp_, "", data.data(), static_cast<int>(data.size()), 0, 0);
  auto const lines = Lines();
  ASSERT_EQ(12U, lines.size());
  EXPECT_EQ("000000  6162xxxx xxxxxxxx xxxxxxxx xxxxxxxx |ab..............|", lines[2]);
  EXPECT_EQ("000016  xxxxxxxx xx6364xx xxxxxxxx xxxxxxxx |.....cd.........|", lines[3]);
  // The second closing marker ends the buffer and is not recognised: the masking runs to the end.
  EXPECT_EQ("000032  xxxxxxxx xx                         |.....           |", lines[4]);
  EXPECT_EQ("000000  61625349 443a414e 4f4e3a73 65637265 |abSID:ANON:secre|", lines[8]);
}

TEST_F(KernelTraceDump, ProtocolBuffersMaskedAndRestored) {
  std::vector<unsigned char> buffer(80, 'a');
  buffer[1] = 0x11;
  std::vector<unsigned char> const before = buffer;
  PrAppcAll(fp_, "", buffer.data(), 80, 1);
  // The dump shows X at offsets 48 to 55, yet the caller's buffer must come back unchanged.
  EXPECT_EQ(before, buffer);
  auto lines = Lines();
  ASSERT_EQ(8U, lines.size());
  EXPECT_EQ("000048  58585858 58585858 61616161 61616161 |XXXXXXXXaaaaaaaa|", lines[5]);

  std::vector<unsigned char> conn(130, 0x40);
  // These four bytes spell CONN in EBCDIC, right after the 80-byte header.
  conn[80] = 0xC3, conn[81] = 0xD6, conn[82] = 0xD5, conn[83] = 0xD5;
  conn[0] = 'a', conn[1] = 'b';
  std::vector<unsigned char> const original = conn;
  // Empties the file so that Lines() returns the second dump only; the header length is set to 0
  // to match.
  ASSERT_EQ(0, CTrcFileTrunc(fp_));
  headerLength_ = 0;
  PrAppcAll(fp_, "", conn.data(), 130, 1);
  EXPECT_EQ(original, conn);
  lines = Lines();
  ASSERT_EQ(12U, lines.size());
  // The header stays unconverted; body bytes 27 to 34 show as EBCDIC X.
  EXPECT_EQ("000000  61624040 40404040 40404040 40404040 |ab@@@@@@@@@@@@@@|", lines[2]);
  EXPECT_EQ("000080  c3d6d5d5 40404040 40404040 40404040 |CONN            |", lines[7]);
  // Body byte 27 is offset 80 + 27 = 107, the twelfth byte of this row.
  EXPECT_EQ("000096  40404040 40404040 404040e7 e7e7e7e7 |           XXXXX|", lines[8]);
  EXPECT_EQ("000112  e7e7e740 40404040 40404040 40404040 |XXX             |", lines[9]);
  // A null buffer with a nonzero length has to be survived; there is no output check.
  PrAppc2(fp_, "", nullptr, 10, 0, 1);
  EXPECT_NE(nullptr, PrPtrToStr(nullptr));
}

}  // namespace
