#include "mio/base/impl/unicode.hpp"

namespace mion {
namespace UC {
namespace impl {

// clang-format off
const unsigned char UTF8_element_size[256] = {
  1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
  1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
  1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
  1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
  0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
  0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
  2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2, 2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,
  3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3, 4,4,4,4,4,4,4,4,5,5,5,5,6,6,6,6,
};
// clang-format on

const unsigned char UTF8_leading_byte_mark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

const std::uint32_t UTF8_offsets[7] = {0, 0, 0x3080u, 0xE2080u, 0x3C82080u, 0xFA082080u, 0x82082080u};

}  // namespace impl

namespace {

using impl::UTF8_element_size;
using impl::UTF8_leading_byte_mark;
using impl::UTF8_offsets;

constexpr std::uint32_t kReplacement = 0xFFFD;

// Decodes the sequence at p (p < last). On success gives the value and the
// sequence length. Overlong forms, bytes that are not continuation bytes and
// the lead bytes FE and FF are invalid; a sequence that is valid so far but
// cut by the input end is sourceExhausted.
ConversionResult readUTF8(const unsigned char* p, const unsigned char* last, std::uint32_t& value, unsigned& length) {
  const unsigned b = p[0];
  const unsigned n = UTF8_element_size[b];
  if (n == 0 || b == 0xC0 || b == 0xC1 || b >= 0xFE) return sourceIllegal;
  const std::size_t avail = static_cast<std::size_t>(last - p);
  const std::size_t have = avail < n ? avail : n;
  for (std::size_t i = 1; i < have; ++i) {
    if ((p[i] & 0xC0) != 0x80) return sourceIllegal;
  }
  // A bare lead byte of 3 to 6 byte forms needs enough bits in the second
  // byte, or a shorter form would have done (C0 and C1 are caught above).
  if (n >= 3 && have >= 2 && b == UTF8_leading_byte_mark[n] && p[1] < (0x80u | (0x40u >> (n - 2)))) {
    return sourceIllegal;
  }
  if (avail < n) return sourceExhausted;
  std::uint32_t v = b;
  for (unsigned i = 1; i < n; ++i) v = (v << 6) + p[i];
  value = v - UTF8_offsets[n];
  length = n;
  return conversionOK;
}

unsigned utf8Length(std::uint32_t v) {
  if (v & 0x80000000u) return 3;  // written as U+FFFD
  if (v < 0x80) return 1;
  if (v < 0x800) return 2;
  if (v < 0x10000) return 3;
  if (v < 0x200000) return 4;
  if (v < 0x4000000) return 5;
  return 6;
}

// Writes v (room for utf8Length(v) bytes checked by the caller).
char* writeUTF8(std::uint32_t v, char* out) {
  if (v & 0x80000000u) v = kReplacement;
  const unsigned n = utf8Length(v);
  for (unsigned i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  out[0] = static_cast<char>(v | UTF8_leading_byte_mark[n]);
  return out + n;
}

// UTF-16 to UTF-8 over any unit source; `unit(p)` reads the unit at p.
template <class Unit, class Read>
ConversionResult fromUTF16(const Unit* first, const Unit* last, const Unit*& srcAt, char* dstFirst, char* dstLast,
                           char*& dstAt, Read unit) {
  const Unit* p = first;
  char* out = dstFirst;
  ConversionResult result = conversionOK;
  while (p < last) {
    std::uint32_t v = unit(p);
    unsigned used = 1;
    if (v >= 0xD800 && v <= 0xDBFF) {
      if (p + 1 == last) {
        result = sourceExhausted;
        break;
      }
      const std::uint32_t w = unit(p + 1);
      if (w >= 0xDC00 && w <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
        used = 2;
      }
    }
    if (static_cast<std::size_t>(dstLast - out) < utf8Length(v)) {
      result = targetExhausted;
      break;
    }
    out = writeUTF8(v, out);
    p += used;
  }
  srcAt = p;
  dstAt = out;
  return result;
}

// UTF-8 to UTF-16; `put(out, unit)` stores one unit.
template <class Unit, class Put>
ConversionResult toUTF16(const char* first, const char* last, const char*& srcAt, Unit* dstFirst, Unit* dstLast,
                         Unit*& dstAt, Put put) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(first);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(last);
  Unit* out = dstFirst;
  ConversionResult result = conversionOK;
  while (p < end) {
    std::uint32_t v;
    unsigned n;
    result = readUTF8(p, end, v, n);
    if (result != conversionOK) break;
    if (v <= 0xFFFF) {  // surrogate values too: joins CESU-8 pairs
      if (out == dstLast) {
        result = targetExhausted;
        break;
      }
      put(out++, v);
    } else if (v <= 0x10FFFF) {
      if (dstLast - out < 2) {
        result = targetExhausted;
        break;
      }
      put(out++, 0xD800 + ((v - 0x10000) >> 10));
      put(out++, 0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      if (out == dstLast) {
        result = targetExhausted;
        break;
      }
      put(out++, kReplacement);
    }
    p += n;
  }
  srcAt = reinterpret_cast<const char*>(p);
  dstAt = out;
  return result;
}

}  // namespace

ConversionResult convertFromUTF16(const char16_t* srcFirst, const char16_t* srcLast, const char16_t*& srcAt,
                                  char* dstFirst, char* dstLast, char*& dstAt) {
  return fromUTF16(srcFirst, srcLast, srcAt, dstFirst, dstLast, dstAt,
                   [](const char16_t* p) { return static_cast<std::uint32_t>(*p); });
}

ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcFirst, const usc2_bytes* srcLast, const usc2_bytes*& srcAt,
                                        bool littleEndian, char* dstFirst, char* dstLast, char*& dstAt) {
  const int hi = littleEndian ? 1 : 0;
  return fromUTF16(srcFirst, srcLast, srcAt, dstFirst, dstLast, dstAt, [hi](const usc2_bytes* p) {
    return (static_cast<std::uint32_t>(p->bytes[hi]) << 8) | p->bytes[1 - hi];
  });
}

ConversionResult convertToUTF16(const char* srcFirst, const char* srcLast, const char*& srcAt, char16_t* dstFirst,
                                char16_t* dstLast, char16_t*& dstAt) {
  return toUTF16(srcFirst, srcLast, srcAt, dstFirst, dstLast, dstAt,
                 [](char16_t* out, std::uint32_t u) { *out = static_cast<char16_t>(u); });
}

ConversionResult kernelConvertToUTF16(const char* srcFirst, const char* srcLast, const char*& srcAt,
                                      usc2_bytes* dstFirst, usc2_bytes* dstLast, usc2_bytes*& dstAt,
                                      bool littleEndian) {
  const int hi = littleEndian ? 1 : 0;
  return toUTF16(srcFirst, srcLast, srcAt, dstFirst, dstLast, dstAt, [hi](usc2_bytes* out, std::uint32_t u) {
    out->bytes[hi] = static_cast<unsigned char>(u >> 8);
    out->bytes[1 - hi] = static_cast<unsigned char>(u & 0xFF);
  });
}

ConversionResult convertFromUCS4(const char32_t* srcFirst, const char32_t* srcLast, const char32_t*& srcAt,
                                 char* dstFirst, char* dstLast, char*& dstAt) {
  const char32_t* p = srcFirst;
  char* out = dstFirst;
  ConversionResult result = conversionOK;
  for (; p < srcLast; ++p) {
    const std::uint32_t v = *p;
    if (static_cast<std::size_t>(dstLast - out) < utf8Length(v)) {
      result = targetExhausted;
      break;
    }
    out = writeUTF8(v, out);
  }
  srcAt = p;
  dstAt = out;
  return result;
}

ConversionResult convertToUCS4(const char* srcFirst, const char* srcLast, const char*& srcAt, char32_t* dstFirst,
                               char32_t* dstLast, char32_t*& dstAt) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(srcFirst);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(srcLast);
  char32_t* out = dstFirst;
  ConversionResult result = conversionOK;
  while (p < end) {
    std::uint32_t v;
    unsigned n;
    result = readUTF8(p, end, v, n);
    if (result != conversionOK) break;
    if (out == dstLast) {
      result = targetExhausted;
      break;
    }
    *out++ = (v & 0x80000000u) ? kReplacement : v;
    p += n;
  }
  srcAt = reinterpret_cast<const char*>(p);
  dstAt = out;
  return result;
}

ConversionResult convertFromASCII(const char* srcFirst, const char* srcLast, const char*& srcAt, char* dstFirst,
                                  char* dstLast, char*& dstAt) {
  const char* p = srcFirst;
  char* out = dstFirst;
  ConversionResult result = conversionOK;
  for (; p < srcLast; ++p) {
    const unsigned b = static_cast<unsigned char>(*p);
    const std::size_t need = b < 0x80 ? 1 : 2;
    if (static_cast<std::size_t>(dstLast - out) < need) {
      result = targetExhausted;
      break;
    }
    if (need == 1) {
      *out++ = static_cast<char>(b);
    } else {
      *out++ = static_cast<char>(0xC0 | (b >> 6));
      *out++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  srcAt = p;
  dstAt = out;
  return result;
}

ConversionResult convertToASCII(const char* srcFirst, const char* srcLast, const char*& srcAt, char* dstFirst,
                                char* dstLast, char*& dstAt, char replacement, std::size_t& replacements) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(srcFirst);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(srcLast);
  const unsigned char* stop = nullptr;  // offending byte when it is not the lead byte
  char* out = dstFirst;
  ConversionResult result = conversionOK;
  replacements = 0;
  while (p < end) {
    if (out == dstLast) {
      result = targetExhausted;
      break;
    }
    const unsigned b = *p;
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
      ++p;
      continue;
    }
    const unsigned n = UTF8_element_size[b];
    if (n == 0 || static_cast<std::size_t>(end - p) < n) {
      result = sourceIllegal;  // here a cut sequence is invalid too
      break;
    }
    if (b == 0xC2 || b == 0xC3) {
      if ((p[1] & 0xC0) != 0x80) {
        result = sourceIllegal;
        stop = p + 1;
        break;
      }
      *out++ = static_cast<char>(((b << 6) | (p[1] & 0x3F)) & 0xFF);
      p += 2;
      continue;
    }
    // C0, C1 (overlong), broken or overlong longer forms, FE, FF.
    std::uint32_t v;
    unsigned len;
    if (readUTF8(p, end, v, len) != conversionOK) {
      result = sourceIllegal;
      const bool badLead = b == 0xC0 || b == 0xC1 || b >= 0xFE;
      for (unsigned i = 1; i < n && !badLead; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
          stop = p + i;
          break;
        }
      }
      break;
    }
    if (replacement == 0) {  // every valid form that is left is above 255
      result = sourceIllegal;
      break;
    }
    *out++ = replacement;
    ++replacements;
    p += len;
  }
  srcAt = reinterpret_cast<const char*>(stop ? stop : p);
  dstAt = out;
  return result;
}

ConversionResult bytelen(const char* first, const char* last, const char*& at, std::size_t& characters,
                         std::size_t& bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(first);
  const unsigned char* end = reinterpret_cast<const unsigned char*>(last);
  ConversionResult result = conversionOK;
  characters = 0;
  bytes = 0;
  while (p < end && *p != 0) {
    std::uint32_t v;
    unsigned n;
    result = readUTF8(p, end, v, n);
    if (result != conversionOK) break;
    ++characters;
    bytes += n;
    p += n;
  }
  at = reinterpret_cast<const char*>(p);
  return result;
}

}  // namespace UC
}  // namespace mion
