/*
 * Parses, prints and computes 128-bit identifiers held as two 64-bit halves, m_high for the first
 * 16 hex digits and m_low for the rest. The parser throws invalid_guid_symbol with the offending
 * character, and the printer shows a date and time when the middle bits are a small enough
 * millisecond count. The exception type can be written to a stream and rebuilt: its creator is
 * registered during static initialisation and checks the end mark that store_type writes.
 */
#include "mio/base/impl/guid.hpp"

#include <cstring>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/time_text.hpp"
#include "mio/impl/checksum/crc32.hpp"

namespace mion {

namespace {

constexpr std::uint64_t kMaxTimeMillis = 253402300799999ULL;  // 9999-12-31 23:59:59.999

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void badSymbol(const char* file, int line, char c) {
  invalid_guid_symbol e(file, line, c);
  tThrow(e);
}

// Writes exactly the given number of digits from the right, padded with zeros; higher bits that do
// not fit are dropped. p ends up behind them and no zero byte is written. 0x1F in 4 digits gives
// 001F.
void putHex(char*& p, std::uint64_t value, int digits) noexcept {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) p[i] = kDigits[value & 0xF], value >>= 4;
  p += digits;
}

void putDec(char*& p, std::uint64_t value, int digits) noexcept {
  for (int i = digits - 1; i >= 0; --i) p[i] = static_cast<char>('0' + value % 10), value /= 10;
  p += digits;
}

// Most significant byte first on any machine, the order in which creator() puts its word together.
void writeWord(basic_ostream<char, char_traits<char>>& os, std::uint32_t w) {
  const char bytes[4] = {static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8),
                         static_cast<char>(w)};
  os.write(bytes, 4);
}

struct Registrator {
  Registrator() noexcept { register_exception_type(invalid_guid_symbol::type_id, &invalid_guid_symbol::creator); }
};
const Registrator s_registrator;

}  // namespace

invalid_guid_symbol::invalid_guid_symbol(const char* file, int line, char symbol) noexcept
    : runtime_error(file, line, mio__ERR_MIO_INVALID_SYMBOL().value(), "Unexpected GUID symbol: $SYMB$") {
  *this << message_argument<char>("SYMB", symbol);
}

void invalid_guid_symbol::store_type(basic_ostream<char, char_traits<char>>& os) const {
  writeWord(os, EXCEPTION_TYPE_WORD + type_id);
  writeWord(os, EXCEPTION_END_MARK);
}

auto_ptr<exception, default_deleter> invalid_guid_symbol::creator(basic_istream<char, char_traits<char>>& is,
                                                                  allocator& alloc) {
  // Zeroed so that a short read still compares defined bytes.
  unsigned char bytes[4] = {0, 0, 0, 0};
  is.read(reinterpret_cast<char*>(bytes), 4);
  const std::uint32_t word = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                             (static_cast<std::uint32_t>(bytes[1]) << 16) |
                             (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
  if (word != EXCEPTION_END_MARK) {
    runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_MEM_ERROR());
    e << message_argument<std::uint32_t>("CURRENT", word)
      << message_argument<std::uint32_t>("EXPECT", EXCEPTION_END_MARK);
    tThrow(e);
  }
  auto_ptr<exception, default_deleter> result;
  new (auto_ptr_mem_ref(result), alloc, sizeof(invalid_guid_symbol)) invalid_guid_symbol();
  return result;
}

guid::guid(const char* text) : m_low(0), m_high(0) {
  static const int kDashes[4] = {8, 13, 18, 23};
  // Never read past the terminating zero: find it within the 36 positions first.
  std::size_t length = 0;
  while (length < 36 && text[length] != '\0') ++length;
  // Dashes are checked before digits, so a misplaced dash is reported first. A text that ends
  // early is reported as a zero character; anything after 36 characters is ignored.
  for (int pos : kDashes) {
    if (static_cast<std::size_t>(pos) >= length) badSymbol(__FILE__, __LINE__, '\0');
    if (text[pos] != '-') badSymbol(__FILE__, __LINE__, text[pos]);
  }
  for (int pos = 0; pos < 36; ++pos) {
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) continue;
    if (static_cast<std::size_t>(pos) >= length) badSymbol(__FILE__, __LINE__, '\0');
    int v = hexValue(text[pos]);
    if (v < 0) badSymbol(__FILE__, __LINE__, text[pos]);
    // Positions below 18 hold 8 + 4 + 4 = 16 digits, exactly one 64-bit half.
    if (pos < 18)
      m_high = (m_high << 4) | static_cast<std::uint64_t>(v);
    else
      m_low = (m_low << 4) | static_cast<std::uint64_t>(v);
  }
}

char* guid::c_str(char* buf) const noexcept {
  char* p = buf;
  putHex(p, m_high >> 32, 8);
  *p++ = '-';
  putHex(p, (m_high >> 16) & 0xFFFF, 4);
  *p++ = '-';
  // The 52-bit count joins the low 16 bits of m_high and the top 36 of m_low. 90061001 prints as
  // 19700102-010101-001, and the 28 bits left over follow as 7 hex digits. This form has 40
  // characters, so buf needs 41 bytes. The text constructor does not accept it, as its third dash
  // is at 22.
  const std::uint64_t time = (m_low >> 28) | ((m_high & 0xFFFF) << 36);
  if (time <= kMaxTimeMillis) {
    const std::uint64_t seconds = time / 1000;
    std::int64_t year;
    unsigned month, day;
    impl::civilFromDays(static_cast<std::int64_t>(seconds / 86400), year, month, day);
    const std::uint64_t secondOfDay = seconds % 86400;
    putDec(p, static_cast<std::uint64_t>(year), 4);
    putDec(p, month, 2);
    putDec(p, day, 2);
    *p++ = '-';
    putDec(p, secondOfDay / 3600, 2);
    putDec(p, secondOfDay / 60 % 60, 2);
    putDec(p, secondOfDay % 60, 2);
    *p++ = '-';
    putHex(p, time % 1000, 3);
    putHex(p, m_low & 0xFFFFFFF, 7);
  } else {
    // The same bits in the 8-4-4-4-12 form that the constructor reads back.
    putHex(p, m_high & 0xFFFF, 4);
    *p++ = '-';
    putHex(p, m_low >> 48, 4);
    *p++ = '-';
    putHex(p, m_low & 0xFFFFFFFFFFFFULL, 12);
  }
  *p = '\0';
  return buf;
}

void guid::print(basic_ostream<char, char_traits<char>>& os) const {
  char buf[48];
  // Written unpadded, so the stream's width and fill play no part.
  const char* text = c_str(buf);
  os.write(text, static_cast<long>(std::strlen(text)));
}

basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os, const guid& g) {
  g.print(os);
  return os;
}

void guid::guid_(const void* data, std::size_t len) noexcept {
  unsigned char bytes[16] = {};
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // k is the distance to the next 8-byte boundary: an address with remainder 3 gives 5. Those
  // bytes are stored in reverse, from bytes[5] down to bytes[1]. The up to 7 bytes behind the last
  // whole group of 8 go to bytes[8] onwards, and the aligned middle is left for the loop.
  const std::size_t k = (8 - (reinterpret_cast<std::uintptr_t>(p) & 7)) & 7;
  const std::size_t head = k < len ? k : len;
  for (std::size_t i = 0; i < head; ++i) bytes[k - i] = p[i];
  p += head;
  len = len > k ? len - k : 0;
  const std::size_t tail = len % 8;
  std::memcpy(bytes + 8, p + (len - tail), tail);
  len -= tail;

  std::uint32_t w[4];
  std::memcpy(w, bytes, sizeof w);
  std::uint32_t b = ~w[2];
  std::uint32_t c = w[0];
  unsigned i = 0;
  for (std::size_t off = 0; off < len; off += 4) {
    std::uint32_t word;
    std::memcpy(&word, p + off, 4);
    // The four words form a ring: each step mixes the running value with the word it is about to
    // replace. When nothing lies between the edges, the loop does not run and the identifier is
    // the edge bytes as placed.
    b = crc32(b ^ c, word);
    w[i] = b;
    i = (i + 1) % 4;
    c = w[i];
  }
  m_low = static_cast<std::uint64_t>(w[0]) | (static_cast<std::uint64_t>(w[1]) << 32);
  m_high = static_cast<std::uint64_t>(w[2]) | (static_cast<std::uint64_t>(w[3]) << 32);
}

}  // namespace mion
