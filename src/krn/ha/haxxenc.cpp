/*
 * Encodes bytes as Base64 or Base64url text and decodes Base64, Base64url and Base16 text back.
 * The exported functions check that the kind belongs to their family, SB or UC, and pass the work
 * to encode, decode64 or decode16. Decoding looks up each character in a 256-entry table that
 * yields its value or a class mark; the tables are shared statics that ha_initialize_rtables fills
 * on first use. The output length is zeroed at the start and set on success, so a failed decode
 * reports 0 even when some bytes were already written.
 */
#include "krn/ha/haxxenc.hpp"

#include <atomic>
#include <cstring>

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The marks lie above 63, the largest Base64 value, so one comparison separates digits from the
// special classes.
constexpr unsigned char kWhite = 254;
constexpr unsigned char kPad = 253;
constexpr unsigned char kInvalid = 255;

unsigned char rtable_b64_b7[256], rtable_b64url_b7[256], rtable_b64_utf8[256], rtable_b64url_utf8[256],
    rtable_b64_uc[256], rtable_b64url_uc[256], rtable_b16_b7[256], rtable_b16_utf8[256], rtable_b16_uc[256];
// Stored with release after the tables are filled and loaded with acquire, so a thread that reads
// true also sees their contents.
std::atomic<bool> rtables_initialized{false};

// Gives null for an unlisted kind; the decoders index the result unchecked, so their callers must
// have validated the kind.
const unsigned char* decodeTable(std::int32_t kind) {
  switch (kind) {
    case HA_ENC_B64_B7:
      return rtable_b64_b7;
    case HA_ENC_B64URL_B7:
      return rtable_b64url_b7;
    case HA_ENC_B64_UTF8:
      return rtable_b64_utf8;
    case HA_ENC_B64URL_UTF8:
      return rtable_b64url_utf8;
    case HA_ENC_B64_UC:
      return rtable_b64_uc;
    case HA_ENC_B64URL_UC:
      return rtable_b64url_uc;
    case HA_ENC_B16_B7:
      return rtable_b16_b7;
    case HA_ENC_B16_UTF8:
      return rtable_b16_utf8;
    case HA_ENC_B16_UC:
      return rtable_b16_uc;
    default:
      return nullptr;
  }
}

bool isUrlKind(std::int32_t kind) {
  return kind == HA_ENC_B64URL_B7 || kind == HA_ENC_B64URL_UTF8 || kind == HA_ENC_B64URL_UC;
}

// Turns each 3 bytes into 4 characters and writes no terminator; outLength gives the size. Both
// size checks come before the first write, so -3 leaves out untouched.
int encode(const void* data, std::uint64_t length, std::int32_t kind, std::uint64_t lineLength, const char* separator,
           char* out, std::uint64_t outSize, std::uint64_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (data == nullptr) return length != 0 ? -1 : 0;
  const char* alphabet = isUrlKind(kind) ? kB64Url : kB64;
  // Rounds up to whole groups: 5 bytes need 4 * ((5 + 2) / 3) = 8 characters, padding included.
  std::uint64_t const needed = 4 * ((length + 2) / 3);
  if (outSize < needed) return -3;
  std::uint64_t sepLength = 0;
  if (lineLength != 0) {
    if (separator == nullptr) return -1;
    sepLength = std::strlen(separator);
    // Allows one separator for each started line: 8 characters at lineLength 4 need room for 2, as
    // the last line gets one as well.
    if (outSize < needed + sepLength * ((needed + lineLength - 1) / lineLength)) return -3;
  }
  const auto* in = static_cast<const unsigned char*>(data);
  std::uint64_t w = 0;
  std::uint64_t counter = 0;
  for (std::uint64_t i = 0; i < length; i += 3) {
    std::uint64_t const n = length - i < 3 ? length - i : 3;
    // Missing bytes count as zero bits. The single byte 0x4D gives v = 0x4D0000, hence indexes 19
    // and 16, written as TQ==.
    std::uint32_t const v = (std::uint32_t{in[i]} << 16) | (n > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (n > 2 ? std::uint32_t{in[i + 2]} : 0);
    out[w++] = alphabet[(v >> 18) & 63];
    out[w++] = alphabet[(v >> 12) & 63];
    out[w++] = n > 1 ? alphabet[(v >> 6) & 63] : '=';
    out[w++] = n > 2 ? alphabet[v & 63] : '=';
    if (lineLength != 0) {
      counter += 4;
      // Breaks fall on group ends, so a lineLength of 6 yields lines of 8 characters.
      if (counter >= lineLength) {
        std::memcpy(out + w, separator, sepLength);
        w += sepLength;
        counter = 0;
      }
    }
  }
  if (lineLength != 0 && counter != 0) {
    std::memcpy(out + w, separator, sepLength);
    w += sepLength;
  }
  if (outLength != nullptr) *outLength = w;
  return 0;
}

// Gathers 6-bit values in group and emits 3 bytes for each 4, then handles a short last group
// after the loop. On -3 and -5, and on -4 inside the loop, stop points just past the last complete
// group.
int decode64(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, bool padOptionalAllowed,
             void* out, std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  if (outLength != nullptr) *outLength = 0;
  ha_initialize_rtables();
  const unsigned char* table = decodeTable(kind);
  if (stop != nullptr) *stop = text;
  if (length <= 0) return 0;
  if (text == nullptr) return -1;
  bool const skipWhite = (flags & HA_DEC_SKIP_WHITESPACE) != 0;
  // Skipping invalid characters and optional padding take effect just in combination with
  // HA_DEC_SKIP_WHITESPACE.
  bool const skipInvalid = skipWhite && (flags & HA_DEC_SKIP_INVALID) != 0;
  bool const padOptional = padOptionalAllowed && skipWhite && (flags & HA_DEC_PAD_OPTIONAL) != 0;
  auto* o = static_cast<unsigned char*>(out);
  std::uint64_t w = 0;
  unsigned char group[4];
  int pending = 0;
  std::int64_t pos = 0;
  const char* lastGroupEnd = text;
  bool padded = false;
  while (pos < length) {
    unsigned char const v = table[static_cast<unsigned char>(text[pos])];
    if (v < 64) {
      group[pending++] = v;
      ++pos;
      if (pending == 4) {
        if (outSize < w + 3) {
          if (stop != nullptr) *stop = lastGroupEnd;
          return -3;
        }
        // TWFu holds 19, 22, 5 and 46, which become 0x4D, 0x61 and 0x6E; the casts drop the bits
        // shifted above the byte.
        o[w++] = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
        o[w++] = static_cast<unsigned char>((group[1] << 4) | (group[2] >> 2));
        o[w++] = static_cast<unsigned char>((group[2] << 6) | group[3]);
        pending = 0;
        lastGroupEnd = text + pos;
      }
    } else if (v == kWhite) {
      if (!skipWhite) {
        if (stop != nullptr) *stop = lastGroupEnd;
        return -4;
      }
      ++pos;
    } else if (v == kPad) {
      ++pos;
      padded = true;
      break;
    } else {
      if (!skipInvalid) {
        if (stop != nullptr) *stop = lastGroupEnd;
        return -4;
      }
      ++pos;
    }
  }
  // The text ran out in mid-group with no pad character, as in TWF, which is -5 unless padding is
  // optional.
  if (!padded && pending != 0 && !padOptional) {
    if (stop != nullptr) *stop = lastGroupEnd;
    return -5;
  }
  if (pending == 3) {
    if (outSize < w + 2) {
      if (stop != nullptr) *stop = lastGroupEnd;
      return -3;
    }
    o[w++] = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
    o[w++] = static_cast<unsigned char>((group[1] << 4) | (group[2] >> 2));
  } else if (pending == 2) {
    if (outSize < w + 1) {
      if (stop != nullptr) *stop = lastGroupEnd;
      return -3;
    }
    if (padded) {
      // Two values need two pad characters, and the loop consumed just the first.
      if (pos < length && table[static_cast<unsigned char>(text[pos])] == kPad) {
        ++pos;
      } else if (!padOptional) {
        if (stop != nullptr) *stop = lastGroupEnd;
        return -5;
      }
    }
    o[w++] = static_cast<unsigned char>((group[0] << 2) | (group[1] >> 4));
  }
  // Without whitespace skipping, text behind the padding is an error and stop marks its first
  // character. With it, the rest is left unread and stop shows where decoding ended.
  if (!skipWhite && pos < length) {
    if (stop != nullptr) *stop = text + pos;
    return -4;
  }
  if (stop != nullptr) *stop = text + pos;
  if (outLength != nullptr) *outLength = w;
  return 0;
}

// Pairs hex digits of either case; high holds the first digit of a pair, or -1 between pairs. stop
// moves on complete pairs alone, so skipped characters after the last pair lie beyond it even on
// success.
int decode16(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
             std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  if (outLength != nullptr) *outLength = 0;
  ha_initialize_rtables();
  const unsigned char* table = decodeTable(kind);
  if (stop != nullptr) *stop = text;
  if (length <= 0) return 0;
  if (text == nullptr) return -1;
  bool const skipWhite = (flags & HA_DEC_SKIP_WHITESPACE) != 0;
  bool const skipInvalid = skipWhite && (flags & HA_DEC_SKIP_INVALID) != 0;
  auto* o = static_cast<unsigned char*>(out);
  std::uint64_t w = 0;
  int high = -1;
  const char* lastPairEnd = text;
  for (std::int64_t pos = 0; pos < length; ++pos) {
    unsigned char const v = table[static_cast<unsigned char>(text[pos])];
    if (v < 16) {
      if (high < 0) {
        high = v;
        continue;
      }
      if (w >= outSize) {
        if (stop != nullptr) *stop = lastPairEnd;
        return -3;
      }
      o[w++] = static_cast<unsigned char>((high << 4) | v);
      high = -1;
      lastPairEnd = text + pos + 1;
    } else if ((v == kWhite && !skipWhite) || (v != kWhite && !skipInvalid)) {
      if (stop != nullptr) *stop = lastPairEnd;
      return -4;
    }
  }
  if (stop != nullptr) *stop = lastPairEnd;
  // A lone digit at the end, as in 4D6, gives -5; the byte 0x4D is in out but outLength stays 0.
  if (high >= 0) return -5;
  if (outLength != nullptr) *outLength = w;
  return 0;
}

// The range test relies on the B7 and UTF8 Base64 kinds being numbered in one unbroken run.
bool acceptsSB64(std::int32_t kind) { return kind >= HA_ENC_B64_B7 && kind <= HA_ENC_B64URL_UTF8; }
bool acceptsUC64(std::int32_t kind) { return kind == HA_ENC_B64_UC || kind == HA_ENC_B64URL_UC; }

}  // namespace

extern "C" {

void ha_initialize_rtables() {
  if (rtables_initialized.load(std::memory_order_acquire)) return;
  // Built in locals first and then copied, as the B7, UTF8 and UC tables of one encoding get the
  // same contents.
  unsigned char b64[256], url[256], b16[256];
  std::memset(b64, kInvalid, sizeof b64);
  std::memset(url, kInvalid, sizeof url);
  std::memset(b16, kInvalid, sizeof b16);
  for (int i = 0; i < 64; ++i) {
    b64[static_cast<unsigned char>(kB64[i])] = static_cast<unsigned char>(i);
    url[static_cast<unsigned char>(kB64Url[i])] = static_cast<unsigned char>(i);
  }
  for (int i = 0; i < 16; ++i) {
    b16[static_cast<unsigned char>("0123456789ABCDEF"[i])] = static_cast<unsigned char>(i);
    b16[static_cast<unsigned char>("0123456789abcdef"[i])] = static_cast<unsigned char>(i);
  }
  for (unsigned char* t : {b64, url, b16}) {
    for (char c : {' ', '\t', '\r', '\n'}) t[static_cast<unsigned char>(c)] = kWhite;
  }
  b64['='] = kPad;
  url['='] = kPad;
  for (unsigned char* t : {rtable_b64_b7, rtable_b64_utf8, rtable_b64_uc}) std::memcpy(t, b64, 256);
  for (unsigned char* t : {rtable_b64url_b7, rtable_b64url_utf8, rtable_b64url_uc}) std::memcpy(t, url, 256);
  for (unsigned char* t : {rtable_b16_b7, rtable_b16_utf8, rtable_b16_uc}) std::memcpy(t, b16, 256);
  rtables_initialized.store(true, std::memory_order_release);
}

int haEncBase64SB(const void* data, std::uint64_t length, std::int32_t kind, std::uint64_t lineLength,
                  const char* separator, char* out, std::uint64_t outSize, std::uint64_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  // A null data pointer skips the kind check, so encode answers with 0 for length 0 and -1
  // otherwise.
  if (data != nullptr && !acceptsSB64(kind)) return -2;
  return encode(data, length, kind, lineLength, separator, out, outSize, outLength);
}

int haEncBase64UC(const void* data, std::uint64_t length, std::int32_t kind, std::uint64_t lineLength,
                  const char* separator, char* out, std::uint64_t outSize, std::uint64_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (data != nullptr && !acceptsUC64(kind)) return -2;
  return encode(data, length, kind, lineLength, separator, out, outSize, outLength);
}

int haDecBase64SB(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  // This path returns before decode64 runs, so stop is left unset.
  if (!acceptsSB64(kind)) {
    if (outLength != nullptr) *outLength = 0;
    return -2;
  }
  return decode64(text, length, kind, flags, true, out, outSize, outLength, stop);
}

int haDecBase64UC(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  if (!acceptsUC64(kind)) {
    if (outLength != nullptr) *outLength = 0;
    return -2;
  }
  return decode64(text, length, kind, flags, false, out, outSize, outLength, stop);
}

int haDecBase16SB(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  if (kind != HA_ENC_B16_B7 && kind != HA_ENC_B16_UTF8) {
    if (outLength != nullptr) *outLength = 0;
    return -2;
  }
  return decode16(text, length, kind, flags, out, outSize, outLength, stop);
}

int haDecBase16UC(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop) {
  if (kind != HA_ENC_B16_UC) {
    if (outLength != nullptr) *outLength = 0;
    return -2;
  }
  return decode16(text, length, kind, flags, out, outSize, outLength, stop);
}

}  // extern "C"
