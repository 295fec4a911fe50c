/*
 * Converts between UTF-8 and UTF-16 in both directions and checks counts, contents and errno. A
 * table drives the valid cases through the zero-terminated and the counted functions, and further
 * tests cover broken input, replacement and destinations that are too small. The two families
 * report trouble differently: the terminated ones tend to truncate, the counted ones fail with 0
 * and errno. Marker values in the destinations show where writing stopped.
 */
#include "i18n/zyru16/u16_utf8.hpp"

#include <gtest/gtest.h>

#include "common/HexTestSupport.hpp"

#include <cerrno>
#include <string>
#include <vector>

namespace {

using test_support::hex;
using test_support::unhex;
using Units = std::vector<ZYR_UTF16>;

// Serves as the error result of some converters and, as a source length for U2snToUtf8n, as "up to
// and including the terminator".
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

std::vector<unsigned char> zeroEnded(const std::string& hexBytes) {
  auto bytes = unhex(hexBytes);
  bytes.push_back(0);
  return bytes;
}

// For valid input shorter than the capacity only. A failed conversion would pass kAll to resize,
// and a truncated one would differ from the full count that the call with a null destination
// returns.
Units toUnits(const std::string& hexBytes, std::size_t capacity = 32) {
  auto const source = zeroEnded(hexBytes);
  Units out(capacity, 0xEEEE);
  std::size_t const n = Utf8sToU2s(out.data(), source.data(), capacity);
  EXPECT_EQ(n, Utf8sToU2s(nullptr, source.data(), 0)) << hexBytes;
  out.resize(n);
  return out;
}

// Expected units are Python's utf-16 codec of the text Python's utf-8 codec
// (with surrogatepass) reads from the same bytes.
struct Conversion {
  const char* utf8;
  Units units;
  const char* written;  // what the writers produce (each unit on its own)
};

// The writers do not join surrogate pairs, so f09f9880 becomes D83D DE00 and comes back as six
// bytes, not four. Other rows sit on the edges of the sequence lengths, such as 007F/0080 and
// 07FF/0800, and on the last code point, 10FFFF.
const Conversion kConversions[] = {
    {"41e282ac", {0x0041, 0x20AC}, "41e282ac"},
    {"f09f9880", {0xD83D, 0xDE00}, "eda0bdedb880"},
    {"eda0bdedb880", {0xD83D, 0xDE00}, "eda0bdedb880"},
    {"41e282acf09f9880c3a4", {0x0041, 0x20AC, 0xD83D, 0xDE00, 0x00E4}, "41e282aceda0bdedb880c3a4"},
    {"efbfbfe0a080dfbfc2807f", {0xFFFF, 0x0800, 0x07FF, 0x0080, 0x007F}, "efbfbfe0a080dfbfc2807f"},
    {"f48fbfbf", {0xDBFF, 0xDFFF}, "edafbfedbfbf"},
    {"", {}, ""},
};

TEST(Utf8Utf16, ConversionsBothWays) {
  for (auto const& c : kConversions) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.units, toUnits(c.utf8));

    auto const bytes = unhex(c.utf8);
    Units counted(16, 0);
    EXPECT_EQ(c.units.size(), Utf8snToU2n(counted.data(), counted.size(), bytes.data(), bytes.size(), nullptr, 0));
    counted.resize(c.units.size());
    EXPECT_EQ(c.units, counted);

    Units zeroEndedSource = c.units;
    zeroEndedSource.push_back(0);
    // A null destination only measures. The count leaves out the terminator, hence the extra byte
    // in the buffers below.
    std::size_t const needed = U2sToUtf8s(nullptr, zeroEndedSource.data(), 0);
    EXPECT_EQ(std::string(c.written).size() / 2, needed);
    std::vector<unsigned char> out(needed + 1, 0xEE);
    EXPECT_EQ(needed, U2sToUtf8s(out.data(), zeroEndedSource.data(), out.size()));
    EXPECT_EQ(0, out[needed]);
    EXPECT_EQ(c.written, hex(out.data(), needed));

    std::vector<unsigned char> raw(needed + 1);
    EXPECT_EQ(needed, U2nToUtf8(raw.data(), c.units.data(), c.units.size()));
    EXPECT_EQ(c.written, hex(raw.data(), needed));
    // Here the terminator is converted as part of the source, so the count is one higher.
    EXPECT_EQ(needed + 1, U2snToUtf8n(raw.data(), raw.size(), zeroEndedSource.data(), kAll));
    EXPECT_EQ(0, raw[needed]);
  }
}

TEST(Utf8Utf16, InvalidInputIsReportedWithoutReadingPastTheEnd) {
  // In order: beyond 10FFFF, a stray continuation byte, a cut sequence, an impossible lead byte, a
  // lead without its continuation, and a cut four-byte sequence.
  for (const char* bad : {"f4908080", "80", "e282", "41f8", "c041", "f09f98"}) {
    SCOPED_TRACE(bad);
    auto const source = zeroEnded(bad);
    Units out(8);
    errno = 0;
    EXPECT_EQ(kAll, Utf8sToU2s(out.data(), source.data(), out.size()));
    EXPECT_EQ(EILSEQ, errno);
    // The counted form gets exactly the bytes, no terminator behind them.
    auto const exact = unhex(bad);
    errno = 0;
    // Returns 0 where the terminated form returns kAll. Empty input gives 0 as well, so only errno
    // tells the two apart.
    EXPECT_EQ(0U, Utf8snToU2n(out.data(), out.size(), exact.data(), exact.size(), nullptr, 0));
    EXPECT_EQ(EILSEQ, errno);
  }
}

TEST(Utf8Utf16, OverlongZeroEndsTheText) {
  auto const source = zeroEnded("61c08062");
  Units out(4, 0xEEEE);
  // c080 is a two-byte spelling of zero. It is taken as the terminator, so the 62 behind it is not
  // converted.
  EXPECT_EQ(1U, Utf8sToU2s(out.data(), source.data(), out.size()));
  EXPECT_EQ((Units{0x61, 0, 0xEEEE, 0xEEEE}), out);
}

TEST(Utf8Utf16, ReplacementCountsEveryBrokenByte) {
  auto const bytes = unhex("41e28242");
  Units out(8, 0);
  std::size_t errors = 99;
  // e282 lacks its third byte. Each of its two bytes becomes a replacement unit, and the intact 42
  // after them survives.
  ASSERT_EQ(4U, Utf8snToU2n(out.data(), out.size(), bytes.data(), bytes.size(), &errors, 0xFFFD));
  EXPECT_EQ(2U, errors);
  out.resize(4);
  EXPECT_EQ((Units{0x41, 0xFFFD, 0xFFFD, 0x42}), out);
}

TEST(Utf8Utf16, FullDestinations) {
  // A pair split by the capacity keeps its high half; no terminator.
  auto const source = zeroEnded("6162f09f9880");
  Units out(4, 0xEEEE);
  EXPECT_EQ(3U, Utf8sToU2s(out.data(), source.data(), 3));
  EXPECT_EQ((Units{0x61, 0x62, 0xD83D, 0xEEEE}), out);

  auto const bytes = unhex("616263");
  errno = 0;
  EXPECT_EQ(0U, Utf8snToU2n(out.data(), 2, bytes.data(), bytes.size(), nullptr, 0));
  EXPECT_EQ(ERANGE, errno);

  // A unit that does not fit ends the text where it would have started.
  ZYR_UTF16 const euro[] = {0x41, 0x20AC, 0};
  unsigned char bytesOut[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The euro sign needs three bytes and only two are left after 41, so the terminator goes to
  // index 1.
  EXPECT_EQ(1U, U2sToUtf8s(bytesOut, euro, 3));
  EXPECT_EQ("4100eeee", hex(bytesOut, 4));
  // Exactly full: capacity back, no terminator.
  ZYR_UTF16 const ab[] = {0x61, 0x62, 0};
  EXPECT_EQ(2U, U2sToUtf8s(bytesOut, ab, 2));
  EXPECT_EQ(0U, U2sToUtf8s(bytesOut, ab, 0));

  errno = 0;
  EXPECT_EQ(0U, U2snToUtf8n(bytesOut, 3, euro, 2));
  EXPECT_EQ(ERANGE, errno);
  // A null destination measures here, 1 + 3 = 4 bytes, while U2nToUtf8 answers it with kAll.
  EXPECT_EQ(4U, U2snToUtf8n(nullptr, 0, euro, 2));
  EXPECT_EQ(kAll, U2nToUtf8(nullptr, euro, 2));
}

}  // namespace
