// Arbitrary bytes through every converter of mion::UC, each into an output of
// exactly the given size (so the address sanitizer sees any write past it): a
// small one taken from the first byte and one large enough for everything.
// Checks what must hold whatever the input: positions stay in their ranges,
// a complete result consumed the whole input, piecewise conversion into a
// small buffer gives the same text as one pass, only shortest UTF-8 forms are
// accepted, and UTF-8 -> UTF-16 -> UTF-8 and Latin-1 -> UTF-8 -> Latin-1
// give back their input.

#include "mio/base/impl/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace mion::UC;

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

template <class S, class D>
void checkPositions(const S* srcFirst, const S* srcLast, const S* srcAt, const D* dstFirst, const D* dstLast,
                    const D* dstAt, ConversionResult r) {
  check(srcAt >= srcFirst && srcAt <= srcLast);
  check(dstAt >= dstFirst && dstAt <= dstLast);
  check(r >= conversionOK && r <= targetExhausted);
  if (r == conversionOK) {
    check(srcAt == srcLast);
  }
}

bool sameBytes(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// The shortest UTF-8 form of v (up to six bytes, as the reader takes them).
void shortestUTF8(std::uint32_t v, std::vector<unsigned char>& out) {
  unsigned n = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
  static const unsigned char mark[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  unsigned char b[6];
  for (unsigned i = n - 1; i > 0; --i) {
    b[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  b[0] = static_cast<unsigned char>(mark[n] | v);
  out.insert(out.end(), b, b + n);
}

// Converts the whole input in pieces into a buffer of `room` units, starting
// again after every targetExhausted; gives the final result.
template <class S, class D, class Convert>
ConversionResult piecewise(const S* first, const S* last, std::size_t room, std::vector<D>& out, Convert convert) {
  std::unique_ptr<D[]> buffer(new D[room]);
  const S* at = first;
  for (;;) {
    const S* srcAt = nullptr;
    D* dstAt = nullptr;
    ConversionResult r = convert(at, last, srcAt, buffer.get(), buffer.get() + room, dstAt);
    checkPositions(at, last, srcAt, buffer.get(), buffer.get() + room, dstAt, r);
    out.insert(out.end(), buffer.get(), dstAt);
    if (r != targetExhausted || (srcAt == at && dstAt == buffer.get())) {
      return r;
    }
    at = srcAt;
  }
}

template <class S, class D, class Convert>
ConversionResult once(const S* first, const S* last, std::size_t room, std::vector<D>& out, const S*& srcAt,
                      Convert convert) {
  std::unique_ptr<D[]> buffer(new D[room]);
  D* dstAt = nullptr;
  srcAt = nullptr;
  ConversionResult r = convert(first, last, srcAt, buffer.get(), buffer.get() + room, dstAt);
  checkPositions(first, last, srcAt, buffer.get(), buffer.get() + room, dstAt, r);
  out.assign(buffer.get(), dstAt);
  return r;
}

// Converting in pieces must give what one pass into a large buffer gives.
template <class S, class D, class Convert>
void compareWithPieces(const S* first, const S* last, std::size_t small, std::size_t large, Convert convert) {
  std::vector<D> whole;
  std::vector<D> pieces;
  const S* at = nullptr;
  ConversionResult r = once<S, D>(first, last, large, whole, at, convert);
  check(r != targetExhausted);
  ConversionResult rp = piecewise<S, D>(first, last, small, pieces, convert);
  if (rp != targetExhausted) {  // a room of 1 cannot hold a surrogate pair
    check(rp == r);
    check(pieces == whole);
  } else {
    check(pieces.size() <= whole.size());
    check(std::equal(pieces.begin(), pieces.end(), whole.begin()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 1 || size > 4096) {
    return 0;
  }
  const std::size_t small = data[0] & 0x0F;
  const bool littleEndian = (data[0] & 0x10) != 0;
  const char replacement = (data[0] & 0x20) != 0 ? '?' : '\0';
  const char* first = reinterpret_cast<const char*>(data + 1);
  const char* last = first + (size - 1);
  const std::size_t n = size - 1;

  auto toUTF16 = [](const char* a, const char* b, const char*& at, char16_t* o, char16_t* e, char16_t*& oat) {
    return convertToUTF16(a, b, at, o, e, oat);
  };
  auto toUCS4 = [](const char* a, const char* b, const char*& at, char32_t* o, char32_t* e, char32_t*& oat) {
    return convertToUCS4(a, b, at, o, e, oat);
  };
  auto fromUTF16 = [](const char16_t* a, const char16_t* b, const char16_t*& at, char* o, char* e, char*& oat) {
    return convertFromUTF16(a, b, at, o, e, oat);
  };
  auto fromUCS4 = [](const char32_t* a, const char32_t* b, const char32_t*& at, char* o, char* e, char*& oat) {
    return convertFromUCS4(a, b, at, o, e, oat);
  };
  auto fromASCII = [](const char* a, const char* b, const char*& at, char* o, char* e, char*& oat) {
    return convertFromASCII(a, b, at, o, e, oat);
  };
  auto kernelTo = [littleEndian](const char* a, const char* b, const char*& at, usc2_bytes* o, usc2_bytes* e,
                                 usc2_bytes*& oat) { return kernelConvertToUTF16(a, b, at, o, e, oat, littleEndian); };
  auto kernelFrom = [littleEndian](const usc2_bytes* a, const usc2_bytes* b, const usc2_bytes*& at, char* o, char* e,
                                   char*& oat) { return kernelConvertFromUTF16(a, b, at, littleEndian, o, e, oat); };

  // UTF-8 -> UCS-4: accepted input is exactly the shortest forms of what it gave.
  std::vector<char32_t> ucs4;
  const char* at4 = nullptr;
  ConversionResult r4 = once<char, char32_t>(first, last, n, ucs4, at4, toUCS4);
  check(r4 != targetExhausted);
  {
    std::vector<unsigned char> again;
    for (char32_t c : ucs4) {
      shortestUTF8(c, again);
    }
    check(again.size() == static_cast<std::size_t>(at4 - first));
    check(sameBytes(again.data(), first, again.size()));
  }
  compareWithPieces<char, char32_t>(first, last, small, n, toUCS4);

  // UTF-8 -> UTF-16 (at most one unit per byte) and back.
  std::vector<char16_t> utf16;
  const char* at = nullptr;
  ConversionResult r16 = once<char, char16_t>(first, last, n, utf16, at, toUTF16);
  check(r16 == r4 && at == at4);
  compareWithPieces<char, char16_t>(first, last, small, n, toUTF16);
  bool plain = true;  // no surrogate values and nothing above U+10FFFF
  for (char32_t c : ucs4) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      plain = false;
    }
  }
  {
    std::vector<char> back;
    const char16_t* at16 = nullptr;
    ConversionResult rb =
        once<char16_t, char>(utf16.data(), utf16.data() + utf16.size(), 3 * utf16.size(), back, at16, fromUTF16);
    if (plain) {
      check(rb == conversionOK);
      check(back.size() == static_cast<std::size_t>(at - first));
      check(sameBytes(back.data(), first, back.size()));
    }
    compareWithPieces<char16_t, char>(utf16.data(), utf16.data() + utf16.size(), small, 3 * utf16.size(), fromUTF16);
  }

  // The input as UTF-16 units and as UCS-4 values, to UTF-8.
  {
    const char16_t* units = nullptr;
    std::vector<char16_t> u16(n / 2);
    if (!u16.empty()) {
      std::memcpy(u16.data(), first, u16.size() * 2);
    }
    units = u16.data();
    compareWithPieces<char16_t, char>(units, units + u16.size(), small, 3 * u16.size(), fromUTF16);
    // UTF-8 of UTF-16 reads back as the same units.
    std::vector<char> utf8;
    const char16_t* at16 = nullptr;
    ConversionResult r = once<char16_t, char>(units, units + u16.size(), 3 * u16.size(), utf8, at16, fromUTF16);
    check(r != targetExhausted);
    std::vector<char16_t> again;
    const char* at8 = nullptr;
    check(once<char, char16_t>(utf8.data(), utf8.data() + utf8.size(), utf8.size(), again, at8, toUTF16) ==
          conversionOK);
    check(again.size() == static_cast<std::size_t>(at16 - units));
    check(std::equal(again.begin(), again.end(), units));

    std::vector<char32_t> u32(n / 4);
    if (!u32.empty()) {
      std::memcpy(u32.data(), first, u32.size() * 4);
    }
    compareWithPieces<char32_t, char>(u32.data(), u32.data() + u32.size(), small, 6 * u32.size(), fromUCS4);

    std::vector<usc2_bytes> kb(n / 2);
    if (!kb.empty()) {
      std::memcpy(kb.data(), first, kb.size() * 2);
    }
    compareWithPieces<usc2_bytes, char>(kb.data(), kb.data() + kb.size(), small, 3 * kb.size(), kernelFrom);
  }

  // UTF-8 -> UTF-16 bytes in either order: the same units as convertToUTF16.
  {
    std::vector<usc2_bytes> kb;
    check(once<char, usc2_bytes>(first, last, n, kb, at, kernelTo) == r16);
    check(kb.size() == utf16.size());
    const int hi = littleEndian ? 1 : 0;
    for (std::size_t i = 0; i < kb.size(); ++i) {
      check(((kb[i].bytes[hi] << 8) | kb[i].bytes[1 - hi]) == utf16[i]);
    }
    std::unique_ptr<usc2_bytes[]> tiny(new usc2_bytes[small]);
    usc2_bytes* dstAt = nullptr;
    ConversionResult r = kernelTo(first, last, at, tiny.get(), tiny.get() + small, dstAt);
    checkPositions(first, last, at, tiny.get(), tiny.get() + small, dstAt, r);
  }

  // Latin-1 -> UTF-8 -> Latin-1 gives the bytes back.
  {
    std::vector<char> utf8;
    check(once<char, char>(first, last, 2 * n, utf8, at, fromASCII) == conversionOK);
    compareWithPieces<char, char>(first, last, small, 2 * n, fromASCII);
    std::unique_ptr<char[]> latin(new char[n]);
    const char* srcAt = nullptr;
    char* dstAt = nullptr;
    std::size_t replacements = 99;
    ConversionResult r = convertToASCII(utf8.data(), utf8.data() + utf8.size(), srcAt, latin.get(), latin.get() + n,
                                        dstAt, replacement, replacements);
    check(r == conversionOK && replacements == 0);
    check(dstAt == latin.get() + n && sameBytes(latin.get(), first, n));
  }

  // UTF-8 -> Latin-1 into a small and a large buffer.
  for (std::size_t room : {small, n}) {
    std::unique_ptr<char[]> latin(new char[room]);
    const char* srcAt = nullptr;
    char* dstAt = nullptr;
    std::size_t replacements = 99;
    ConversionResult r =
        convertToASCII(first, last, srcAt, latin.get(), latin.get() + room, dstAt, replacement, replacements);
    checkPositions(first, last, srcAt, latin.get(), latin.get() + room, dstAt, r);
    check(replacements <= static_cast<std::size_t>(dstAt - latin.get()));
    if (replacement == 0) {
      check(replacements == 0);
    }
  }

  // bytelen counts what the UCS-4 reader reads, up to a zero byte.
  {
    const char* stop = nullptr;
    std::size_t characters = 0;
    std::size_t bytes = 0;
    ConversionResult r = bytelen(first, last, stop, characters, bytes);
    check(stop >= first && stop <= last && r != targetExhausted);
    check(r != conversionOK || stop == last || *stop == 0);
    check(bytes == static_cast<std::size_t>(stop - first));
    check(characters <= bytes);
    if (n == 0 || std::memchr(first, 0, n) == nullptr) {
      check(r == r4 && characters == ucs4.size() && stop == at4);
    }
  }
  return 0;
}
