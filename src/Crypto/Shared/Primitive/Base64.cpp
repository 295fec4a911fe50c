/*
 * Turns bytes into Base64 text and back, using two alphabets and reverse tables derived from them.
 * The stream and string templates in the header build on the validation, lookup and block-encoding
 * helpers defined here. decodeUrl normalises its text in a scratch buffer, gets the exact byte
 * count from calculateDecodedSize, sizes the output and lets decodeInternal fill it. Bad shapes
 * and bad characters are reported by throwing.
 */
#include "Crypto/Shared/Primitive/Base64.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace Primitive {

namespace {

// 0xFF can mark foreign bytes because real values stop at 63. '=' maps to 0 so that a padded group
// passes lookupGroup and adds no bits; the surplus bytes it yields are cut off by the output
// length.
constexpr std::array<unsigned char, 256> makeTable(char const* alphabet) {
  std::array<unsigned char, 256> table{};
  for (auto& v : table) v = 0xFF;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  table[static_cast<unsigned char>('=')] = 0;
  return table;
}

[[noreturn]] void invalidArgument(char const* text) {
  mion::invalid_argument e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

[[noreturn]] void badOutputLength() {
  mion::logic_error e(__FILE__, __LINE__, "out_end - out");
  mion::tThrow(e);
}

}  // namespace

char const Base64::ENCODE[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
char const Base64::URLENCODE[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
std::array<unsigned char, 256> const Base64::DECODE =
    makeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
std::array<unsigned char, 256> const Base64::URLDECODE =
    makeTable("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

void Base64::throwFailedToDecode() {
  mion::runtime_error e(__FILE__, __LINE__, "failed to decode");
  mion::tThrow(e);
}

// Strict mode demands whole groups of four. The loose mode serves raw bytes to encode, and text
// whose line breaks or missing padding are still to be dealt with.
void Base64::validateInput(void const* data, std::size_t length, bool strict) {
  if (data == nullptr) invalidArgument("input is NULL");
  if (length == 0) invalidArgument("size is 0");
  if (strict && length % 4 != 0) invalidArgument("invalid size");
}

std::size_t Base64::calculateDecodedSize(void const* text, std::size_t length) {
  validateInput(text, length, true);
  unsigned char const* p = static_cast<unsigned char const*>(text);
  // The strict check guarantees at least four characters, so these indexes are in range. Three '='
  // would leave one character, whose 6 bits cannot fill a byte.
  if (p[length - 1] == '=' && p[length - 2] == '=' && p[length - 3] == '=') invalidArgument("invalid padding");
  // "TWE=" gives 4 / 4 * 3 = 3, less one for the padding, so 2 bytes; "TQ==" gives 1.
  std::size_t size = length / 4 * 3;
  if (p[length - 1] == '=') --size;
  if (p[length - 2] == '=') --size;
  return size;
}

void Base64::lookupGroup(unsigned char const* group, std::array<unsigned char, 256> const& table,
                         unsigned char values[4]) {
  for (int i = 0; i < 4; ++i) {
    values[i] = table[group[i]];
    if (values[i] == 0xFF) throwFailedToDecode();
  }
}

void Base64::decodeInternal(void const* text, std::size_t length, unsigned char* out, std::size_t outLength, bool url) {
  // Check the whole shape first: nothing is written past outLength.
  if (length == 0 || length % 4 != 0) badOutputLength();
  std::size_t const groups = length / 4;
  // The output may be short only within the last group: 8 characters accept 4 to 6 bytes. This
  // keeps the last group's byte count below between 1 and 3.
  if (outLength < 3 * (groups - 1) + 1 || outLength > 3 * groups) badOutputLength();
  std::array<unsigned char, 256> const& table = url ? URLDECODE : DECODE;
  unsigned char const* p = static_cast<unsigned char const*>(text);
  unsigned char v[4];
  for (std::size_t g = 0; g < groups; ++g) {
    lookupGroup(p + 4 * g, table, v);
    // "TWFu" has the values 19, 22, 5, 46 and gives 77, 97, 110, which is "Man". The casts drop
    // the bits already used by the byte before.
    unsigned char const bytes[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                    static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
                                    static_cast<unsigned char>((v[2] << 6) | v[3])};
    std::size_t const n = g + 1 < groups ? 3 : outLength - 3 * g;
    for (std::size_t i = 0; i < n; ++i) out[3 * g + i] = bytes[i];
  }
}

// decodeMime subtracts this count to test that the remaining characters form whole groups and to
// size its string.
std::size_t Base64::countLineBreaks(unsigned char const* text, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] == '\r' || text[i] == '\n') ++n;
  return n;
}

void Base64::decodeUrl(void const* text, std::size_t length, Buffer& out, bool terminate) {
  validateInput(text, length, false);
  // The text may be a token: work in a wiping buffer sized once for the padding,
  // so no copy of it is left behind in freed memory.
  DynamicBuffer work(Crypto::getAllocator(), length + 3);
  work.assign(text, length);
  unsigned char* w = work.get_nc();
  std::size_t n = length;
  if (n >= 6) {
    // %3D (or %3d) is a percent-encoded '='.
    std::size_t to = 0;
    // Compacts in place: the write index never passes the read index, so no unread character is
    // overwritten. "TQ%3D%3D" shrinks from 8 characters to "TQ==".
    for (std::size_t from = 0; from < n; ++from) {
      if (w[from] == '%' && from + 2 < n && w[from + 1] == '3' && (w[from + 2] == 'D' || w[from + 2] == 'd')) {
        w[to++] = '=';
        from += 2;
      } else {
        w[to++] = w[from];
      }
    }
    n = to;
  }
  while (n % 4 != 0) w[n++] = '=';
  // At most three '=' were added, which the work buffer's extra bytes cover. Text that needed all
  // three is rejected here.
  std::size_t const size = calculateDecodedSize(w, n);
  out._resize(terminate ? size + 1 : size, false, true);
  unsigned char* target = out.get_nc();
  if (target == nullptr) {
    mion::null_pointer e(__FILE__, __LINE__, "can't write to readonly buffer");
    mion::tThrow(e);
  }
  // Passes the size without the terminator's byte; a full group of 3 bytes plus one would fail the
  // range check.
  decodeInternal(w, n, target, size, true);
  out.size_used(size);
  if (terminate) target[size] = 0;
}

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. No terminating zero is
// written, and zero length writes nothing.
void Base64::encodeBlock(unsigned char const* data, std::size_t length, char* out, char const* alphabet) {
  for (; length >= 3; data += 3, length -= 3, out += 4) {
    unsigned const v = (unsigned(data[0]) << 16) | (unsigned(data[1]) << 8) | data[2];
    out[0] = alphabet[(v >> 18) & 63];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = alphabet[(v >> 6) & 63];
    out[3] = alphabet[v & 63];
  }
  if (length == 1) {
    // The missing bytes count as zero bits: 'M' (77) gives the indexes 19 and 16, hence "TQ==".
    unsigned const v = unsigned(data[0]) << 16;
    out[0] = alphabet[(v >> 18) & 63];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (length == 2) {
    unsigned const v = (unsigned(data[0]) << 16) | (unsigned(data[1]) << 8);
    out[0] = alphabet[(v >> 18) & 63];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = alphabet[(v >> 6) & 63];
    out[3] = '=';
  }
}

}  // namespace Primitive
}  // namespace Crypto
