// Arbitrary bytes converted between every pair of the seven encodings. The
// first byte picks source and target encoding, the second a small target size;
// the rest is the source text. Targets are exactly as large as the converter is
// told, so the address sanitizer sees a write past them. What must hold
// whatever the input: counts stay within their buffers; a conversion into a
// small target writes a prefix of the full conversion and consumed covers just
// the characters written; wherever the input was valid (result 0), converting
// back gives the input again (where the pair converts both ways losslessly);
// the measured UTF-8 and CESU-8 lengths of valid text equal the converted
// lengths; and the encoded string keeps the same bytes as the converter.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Encoding/LegacyConvert.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

using namespace support::legacy;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const int kEncodings[7] = {1, 2, 3, 4, 5, 8, 9};

struct Result {
  int code;
  std::string out;
  std::size_t consumed;
};

Result convert(int dst, int src, const std::string& in, std::size_t size) {
  std::unique_ptr<unsigned char[]> target(new unsigned char[size == 0 ? 1 : size]);
  std::size_t written = 0;
  std::size_t consumed = 0;
  const int r = sp78convertString(get_legacy_encoding(dst), target.get(), size, &written, false,
                                  get_legacy_encoding(src), in.data(), in.size(), &consumed);
  check(r >= 0 && r <= 7 && r != 4);
  check(written <= size && consumed <= in.size());
  return {r, std::string(reinterpret_cast<char*>(target.get()), written), consumed};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int src = kEncodings[(data[0] >> 4) % 7];
  const int dst = kEncodings[(data[0] & 0x0F) % 7];
  const std::size_t small = data[1] % 24;
  const std::string in(reinterpret_cast<const char*>(data + 2), size - 2);

  const Result full = convert(dst, src, in, in.size() * 4 + 8);
  check(full.code != sp78_TargetExhausted);
  if (full.code == sp78_Ok) check(full.consumed == in.size());

  const Result part = convert(dst, src, in, small);
  check(part.out == full.out.substr(0, part.out.size()));
  if (part.code == sp78_TargetExhausted && small != 0) {
    const Result again = convert(dst, src, in.substr(0, part.consumed), in.size() * 4 + 8);
    check(again.code == sp78_Ok && again.out == part.out);
  }

  if (full.code == sp78_Ok && !in.empty()) {
    // Into single bytes other characters are replaced; UCS-4 has no way back to them.
    const bool lossy = dst == 1 && src != 1;
    const bool oneWay = src == 1 && (dst == 8 || dst == 9);
    if (!lossy && !oneWay) {
      const Result back = convert(src, dst, full.out, in.size() + 8);
      check(back.code == sp78_Ok && back.out == in);
    }
    if (src <= 5) {
      const Result utf8 = convert(4, src, in, in.size() * 4 + 8);
      const Result cesu8 = convert(5, src, in, in.size() * 4 + 8);
      if (utf8.code == sp78_Ok) check(support::UC::utf8ByteLength(src, in.data(), in.size()) == utf8.out.size());
      if (cesu8.code == sp78_Ok) {
        check(support::UC::cesu8ByteLength(src, in.data(), in.size()) == cesu8.out.size());
      }
    }
  }

  // The encoded string keeps the well-formed part and appends as the
  // converter converts.
  try {
    mion::allocator& alloc = mion::allocator::global_allocator();
    VELQOR::EncodedString s(alloc, false);
    s.set(in.data(), static_cast<std::int64_t>(in.size()), static_cast<VELQOR_StringEncodingType::Encoding>(src));
    check(s.length() <= in.size());
    check(std::memcmp(s.buffer(), in.data(), s.length()) == 0);
    (void)s.strlen();
    (void)s.hashCode();
    VELQOR::EncodedString t(static_cast<VELQOR_StringEncodingType::Encoding>(dst), alloc, false);
    if (t.append(s) && s.length() != 0 && src != dst) {
      const Result r = convert(dst, src, std::string(s.buffer(), s.length()), s.length() * 4 + 8);
      check(r.code == sp78_Ok && r.out == std::string(t.buffer(), t.length()));
    }
  } catch (const mion::exception& e) {
    e.mark_processed();
  }
  return 0;
}
