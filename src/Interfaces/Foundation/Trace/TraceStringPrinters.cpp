// The string printers of the client trace: any encoding out as UTF-8.
#include <cstring>
#include <new>

#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

using Enc = VELQOR_StringEncodingType;

// Collects UTF-8 in 128-byte chunks.
class Utf8Out {
 public:
  explicit Utf8Out(ostream& os) : m_os(os) {}
  // Runs on each return path of copyToStream, so the last partial chunk reaches the stream before
  // the caller writes anything more.
  ~Utf8Out() { flush(); }
  void flush() {
    if (m_used > 0) m_os.write(m_buffer, static_cast<long>(m_used));
    m_used = 0;
  }
  void byte(unsigned char b) {
    if (m_used == sizeof(m_buffer)) flush();
    m_buffer[m_used++] = static_cast<char>(b);
  }
  // 1 to 6 bytes by value (the original UTF-8 range).
  void codePoint(std::uint32_t c) {
    if (c < 0x80) {
      byte(static_cast<unsigned char>(c));
      return;
    }
    // 7 bits fit one byte, 11 two, 16 three, 21 four, 26 five; the rest take six, so c must stay
    // below 0x80000000. For 0x20AC, n is 3: the loop stores 0xAC, then 0x82, leaving c = 2, and
    // the lead byte becomes 0xE0 | 2 = 0xE2.
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    unsigned char bytes[6];
    for (int i = n - 1; i > 0; --i) {
      bytes[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    bytes[0] = static_cast<unsigned char>(lead[n] | c);
    for (int i = 0; i < n; ++i) byte(bytes[i]);
  }

 private:
  ostream& m_os;
  char m_buffer[128];
  std::size_t m_used = 0;
};

std::uint32_t unit16(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (static_cast<std::uint32_t>(p[0]) << 8 | p[1]) : (static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
}

std::uint32_t unit32(const unsigned char* p, bool bigEndian) {
  return bigEndian ? (static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                      static_cast<std::uint32_t>(p[2]) << 8 | p[3])
                   : (static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                      static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
}

// Bytes of the CESU-8 sequence announced by lead, within the range.
std::size_t sequenceLength(unsigned char lead, std::size_t available) {
  // Continuation bytes and leads from 0xF0 up count as 1, so malformed input still moves the
  // reader forward. A sequence cut off by the end is shortened: lead 0xE2 with 2 bytes left gives
  // 2, not 3.
  const std::size_t n = lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 1;
  return n <= available ? n : available;
}

// U+D800 to U+DBFF in three-byte form start with 0xED and then 0xA0 to 0xAF; the low half, U+DC00
// to U+DFFF, has 0xB0 to 0xBF there.
bool isHighSurrogate3(const unsigned char* p, std::size_t available) {
  return available >= 3 && p[0] == 0xED && (p[1] & 0xF0) == 0xA0;
}

bool isLowSurrogate3(const unsigned char* p, std::size_t available) {
  return available >= 3 && p[0] == 0xED && (p[1] & 0xF0) == 0xB0;
}

std::size_t unitSize(int encoding) {
  return encoding == Enc::UCS2 || encoding == Enc::UCS2Swapped   ? 2
         : encoding == Enc::UCS4 || encoding == Enc::UCS4Swapped ? 4
                                                                 : 1;
}

bool isSupported(int encoding) {
  return encoding == Enc::Ascii || encoding == Enc::UCS2 || encoding == Enc::UCS2Swapped || encoding == Enc::UTF8 ||
         encoding == Enc::CESU8 || encoding == Enc::UCS4 || encoding == Enc::UCS4Swapped;
}

// End of a text of the encoding: at its terminator when toTerminator, else
// after length bytes (whole units only).
const unsigned char* endOf(int encoding, const unsigned char* text, std::int64_t length, bool toTerminator) {
  const std::size_t unit = unitSize(encoding);
  if (toTerminator) {
    const unsigned char* p = text;
    // A terminator is a whole zero unit on a unit boundary: in UCS2 the bytes 41 00 00 42 hold
    // none. Nothing else stops the loop, so the text must be terminated.
    for (;;) {
      bool zero = true;
      for (std::size_t i = 0; i < unit; ++i) zero = zero && p[i] == 0;
      if (zero) return p;
      p += unit;
    }
  }
  // A negative length counts as empty, and a partial last unit is dropped: 7 bytes of UCS2 end at
  // 7 - 1 = 6.
  const std::size_t bytes = length > 0 ? static_cast<std::size_t>(length) : 0;
  return text + bytes - bytes % unit;
}

template <class Record>
ostream& printEncoded(ostream& os, const Record& s, bool toTerminator, bool asciiRaw) {
  if (s.text == nullptr) return os << "(null)";
  const auto* text = static_cast<const unsigned char*>(s.text);
  // These bytes go out unconverted. Without asciiRaw, Ascii takes the path below, where a byte
  // from 0x80 up becomes two: 0xE9 comes out as 0xC3 0xA9.
  if (s.encoding == Enc::UTF8 || (asciiRaw && s.encoding == Enc::Ascii)) {
    const std::size_t n = toTerminator ? std::strlen(static_cast<const char*>(s.text))
                                       : static_cast<std::size_t>(s.length > 0 ? s.length : 0);
    return os.write(static_cast<const char*>(s.text), static_cast<long>(n));
  }
  if (!isSupported(s.encoding)) {
    return os << "*** UNSUPPORTED ENCODING(" << s.encoding << ") ***";
  }
  const unsigned char* end = endOf(s.encoding, text, s.length, toTerminator);
  bool cut = false;
  switch (s.encoding) {
    case Enc::Ascii:
      cut = copyToStream<1>(os, text, end, s.maxChars);
      break;
    case Enc::UCS2:
      cut = copyToStream<2>(os, text, end, s.maxChars);
      break;
    case Enc::UCS2Swapped:
      cut = copyToStream<3>(os, text, end, s.maxChars);
      break;
    case Enc::CESU8:
      cut = copyToStream<5>(os, text, end, s.maxChars);
      break;
    case Enc::UCS4:
      cut = copyToStream<8>(os, text, end, s.maxChars);
      break;
    // Only UCS4Swapped gets here: UTF8 was written above and isSupported has turned unknown
    // encodings away.
    default:
      cut = copyToStream<9>(os, text, end, s.maxChars);
      break;
  }
  if (cut) os << "...";
  return os;
}

}  // namespace

// N picks the unit size and byte order. UCS2 and UCS4 ranges must hold whole units, as endOf
// ensures. The result is true when maxChars stopped the output with text left over.
template <int N>
bool copyToStream(ostream& os, const unsigned char* p, const unsigned char* end, std::int64_t maxChars) {
  Utf8Out out(os);
  std::int64_t written = 0;
  while (p < end) {
    // Zero means no limit. The test runs only while input is left, so with maxChars 3 "abc"
    // returns false and "abcd" true.
    if (maxChars != 0 && written == maxChars) return true;
    if constexpr (N == 1) {
      out.codePoint(*p++);
    } else if constexpr (N == 2 || N == 3) {
      out.codePoint(unit16(p, N == 2));
      p += 2;
    } else if constexpr (N == 8 || N == 9) {
      const std::uint32_t c = unit32(p, N == 8);
      // codePoint covers 31 bits; a value with the top bit set becomes the replacement character.
      out.codePoint((c & 0x80000000u) != 0 ? 0xFFFDu : c);
      p += 4;
    } else {
      static_assert(N == 5);
      const std::size_t available = static_cast<std::size_t>(end - p);
      if (isHighSurrogate3(p, available) && isLowSurrogate3(p + 3, available - 3)) {
        // Joins the two halves into one code point: ED A0 BD ED B8 80 gives high 0xD83D and low
        // 0xDE00, so 0x10000 + 0xF400 + 0x200 = 0x1F600, which counts once against maxChars.
        const std::uint32_t high = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        const std::uint32_t low = ((p[3] & 0x0Fu) << 12) | ((p[4] & 0x3Fu) << 6) | (p[5] & 0x3Fu);
        out.codePoint(0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u));
        p += 6;
      } else {
        const std::size_t n = sequenceLength(*p, available);
        for (std::size_t i = 0; i < n; ++i) out.byte(p[i]);
        p += n;
      }
    }
    ++written;
  }
  return false;
}

template bool copyToStream<1>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);
template bool copyToStream<2>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);
template bool copyToStream<3>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);
template bool copyToStream<5>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);
template bool copyToStream<8>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);
template bool copyToStream<9>(ostream&, const unsigned char*, const unsigned char*, std::int64_t);

ostream& operator<<(ostream& os, const traceencodedstring& s) { return printEncoded(os, s, s.length == -1, false); }

// Here -3 marks a terminated text, where traceencodedstring uses -1, and Ascii is written raw.
ostream& operator<<(ostream& os, const velqor_traceencodedstring& s) {
  return printEncoded(os, s, s.length == -3, true);
}

// Finds the length in bytes. A null indicator gives bufferLength, a value from 0 up is the length
// itself, -3 asks for a scan, and other negative values return false with length untouched.
bool getActualStringLengthAndEncodingType(const void* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                          const std::int64_t* indicator, std::int64_t bufferLength,
                                          std::int64_t& length) noexcept {
  if (!isSupported(encoding)) return false;
  if (indicator == nullptr) {
    length = bufferLength;
    return true;
  }
  if (*indicator >= 0) {
    length = *indicator;
    return true;
  }
  if (*indicator != -3) return false;
  const std::size_t unit = unitSize(encoding);
  // Without a positive bufferLength the scan is bounded by 0x7FFFFFFF alone. If no terminator
  // turns up, the length is the whole units that fit: 4 for UCS2 in 5 bytes.
  const std::size_t limit = bufferLength > 0 ? static_cast<std::size_t>(bufferLength) : 0x7FFFFFFF;
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t at = 0;
  while (at + unit <= limit) {
    bool zero = true;
    for (std::size_t i = 0; i < unit; ++i) zero = zero && p[at + i] == 0;
    if (zero) break;
    at += unit;
  }
  length = static_cast<std::int64_t>(at);
  return true;
}

ostream& operator<<(ostream& os, const TraceStringbuffer& s) {
  // An exception raised while printing is replaced by a short note; text already written stays.
  try {
    std::int64_t length = 0;
    if (!getActualStringLengthAndEncodingType(s.buffer, s.encoding, s.indicator, s.bufferLength, length)) {
      return os << "<string could not be printed>";
    }
    return os << velqor_traceencodedstring{s.encoding, s.buffer, length, 0};
  } catch (const mion::bad_alloc&) {
    return os << "<string value not printed - out of memory>";
  } catch (...) {
    return os << "<string value not printed>";
  }
}

}  // namespace VELQOR
