// Parameter values as the translators write them into a PARAMETERS part,
// against a reference doing the same job on the same bytes: a 7-bit STRING
// value against memcpy behind its two header bytes; UTF-8 and UCS-2 text to
// CESU-8 against a hand-written loop and glibc's iconv (to UTF-8: the same
// bytes for text inside the Basic Multilingual Plane, which the inputs are);
// integers to STRING text against std::to_chars.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using namespace VELQOR;
using namespace VELQOR::Conversion;

// The least a translator needs from its host: the global allocator and default settings. Client
// errors are dropped, so a refused value would show only in the translator's return value.
class Item : public TranslatorHost {
 public:
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
  void addClientError(ErrorCode, std::int32_t, const char*, const char*) noexcept override {}
};

// Describes the parameter the translators are built for: no name, and a length of 5000, far above
// the texts used here.
ParameterMetaDataView nvarchar() {
  ParameterMetaDataView view;
  view.descriptor.typeCode = 11;
  view.descriptor.mode = 1;
  view.descriptor.nameOffset = Communication::Protocol::NoName;
  view.descriptor.length = 5000;
  return view;
}

// A part of 64 KiB; each value goes to the start of a fresh row.
struct Target {
  // The part works on the bytes of raw, so raw has to be constructed first; the order in which the
  // members are declared ensures that.
  Target() : raw(16 + 65536, 0), part(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data())) {
    part.Init(Communication::Protocol::PartKindEnum::Parameters, 0, unsigned(raw.size()));
  }
  // Each benchmark here calls this at the start of a timed iteration, translators and references
  // alike, so its cost is in both sides of a comparison. Without it the values would pile up until
  // the 64 KiB were used.
  void reset() {
    part.clearPendingValue();
    part.commitRow();
    part.setLength(0);
  }
  std::vector<unsigned char> raw;
  Communication::Protocol::ParametersPart part;
};

// Text of about 200 characters: 7-bit only, or with Latin, Greek and CJK
// letters (all inside the Basic Multilingual Plane).
std::string asciiText() {
  std::string s;
  while (s.size() < 200) s += "The quick brown fox jumps over the lazy dog 0123456789. ";
  // Four phrases of 56 bytes make 224, cut to 200. The cut can't split a character, as each is one
  // byte.
  return s.substr(0, 200);
}
std::string utf8Text() {
  std::string s;
  // The limit counts bytes, not characters: seven phrases of 29 bytes give 203 bytes and 126
  // characters, and whole phrases keep the last character complete. The literal is split before
  // "e" because that letter would otherwise be read as another digit of the hex escape \x9F.
  while (s.size() < 200)
    s += "Gr\xC3\xBC\xC3\x9F"
         "e \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc ";
  return s;
}
std::string ucs2Text() {
  const std::string u8 = utf8Text();
  // Two output bytes per input byte are enough: sequences of one to three bytes become one unit of
  // 2 bytes, and one of four bytes becomes 4.
  std::string out(u8.size() * 2, '\0');
  // Naming the byte order keeps iconv from putting a byte order mark in front of the text.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  char* in = const_cast<char*>(u8.data());
  std::size_t inLeft = u8.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // outLeft is what iconv did not fill: of 406 bytes 154 stay unused, leaving 252 for the 126
  // characters.
  out.resize(out.size() - outLeft);
  return out;
}

// --- 7-bit STRING value ---

void BM_Ascii7BitString(benchmark::State& state) {
  Item item;
  StringTranslator t(1, 1, nvarchar(), false, false, false, item, true);
  Target target;
  const std::string text = asciiText();
  // The length in bytes, which the translator gets through a pointer beside the text.
  std::int64_t indicator = std::int64_t(text.size());
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(t.translateAsciiInput(
        target.part, item, reinterpret_cast<const unsigned char*>(text.data()), &indicator, 0, false, false));
    // Makes the compiler treat the part's memory as read, so the writes into it have to take
    // place.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Ascii7BitString);

void BM_Ascii7BitMemcpy(benchmark::State& state) {
  Target target;
  const std::string text = asciiText();
  for (auto _ : state) {
    target.reset();
    unsigned char* out = target.part.rowEnd();
    out[0] = 29;
    // One length byte is enough for the 200 bytes of this text; the hand loops further down use a
    // longer header.
    out[1] = static_cast<unsigned char>(text.size());
    std::memcpy(out + 2, text.data(), text.size());
    // The row grows by the header as well as the text, 202 bytes here.
    target.part.extendRow(std::uint32_t(text.size() + 2));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Ascii7BitMemcpy);

// --- UTF-8 and UCS-2 to CESU-8 ---

void BM_Utf8ToCesu8Translator(benchmark::State& state) {
  Item item;
  StringTranslator t(1, 1, nvarchar(), false, false, false, item, true);
  Target target;
  const std::string text = utf8Text();
  std::int64_t indicator = std::int64_t(text.size());
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(t.translateUTF8Input(
        target.part, item, reinterpret_cast<const unsigned char*>(text.data()), &indicator, 0, false));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToCesu8Translator);

void BM_Ucs2ToCesu8Translator(benchmark::State& state) {
  Item item;
  StringTranslator t(1, 1, nvarchar(), false, false, false, item, true);
  Target target;
  const std::string text = ucs2Text();
  std::int64_t indicator = std::int64_t(text.size());
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(t.translateUCS2LEInput(
        target.part, item, reinterpret_cast<const unsigned char*>(text.data()), &indicator, 0, false));
    benchmark::ClobberMemory();
  }
  // The rate counts input bytes: 252 here against 203 for the same text in UTF-8, so compare it
  // with the other UCS-2 benchmarks only.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Ucs2ToCesu8Translator);

// A hand loop for text known to be valid BMP: counts, writes the header, converts.
std::size_t handUtf8ToCesu8(const unsigned char* p, std::size_t n, unsigned char* out) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < n;) {
    const unsigned b = p[i];
    // The lead byte alone tells the length of the sequence, which holds only for valid input: 0xC3
    // starts two bytes, 0xE6 three.
    const std::size_t k = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // CESU-8 writes a character outside the BMP as two surrogates of three bytes each, so four
    // bytes count as six.
    length += k == 4 ? 6 : k;
    i += k;
  }
  out[0] = 29;
  // The long header form: 246, then the length in two bytes, low byte first. A length of 203 is
  // written as 29, 246, 203, 0, and the text starts at offset 4.
  out[1] = 246;
  out[2] = static_cast<unsigned char>(length);
  out[3] = static_cast<unsigned char>(length >> 8);
  std::memcpy(out + 4, p, n);  // BMP text: CESU-8 is the UTF-8 itself
  return length + 4;
}

std::size_t handUcs2ToCesu8(const unsigned char* p, std::size_t n, unsigned char* out) {
  std::size_t length = 0;
  // A first pass only for the length, since the header stands in front of the text. The condition
  // i + 1 < n leaves out an odd last byte.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const unsigned v = unsigned(p[i]) | unsigned(p[i + 1]) << 8;
    // Units are counted one by one, so each half of a surrogate pair would take three bytes, which
    // is the CESU-8 form.
    length += v < 0x80 ? 1 : v < 0x800 ? 2 : 3;
  }
  out[0] = 29;
  out[1] = 246;
  out[2] = static_cast<unsigned char>(length);
  out[3] = static_cast<unsigned char>(length >> 8);
  unsigned char* o = out + 4;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const unsigned v = unsigned(p[i]) | unsigned(p[i + 1]) << 8;
    // The ranges must match those of the counting pass, or the header would give a wrong length.
    // Examples: 0x00FC becomes C3 BC, 0x65E5 becomes E6 97 A5.
    if (v < 0x80) {
      *o++ = static_cast<unsigned char>(v);
    } else if (v < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (v >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xE0 | (v >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (v & 0x3F));
    }
  }
  // Includes the four header bytes, as the caller extends the row by this value.
  return std::size_t(o - out);
}

void BM_Utf8ToCesu8HandLoop(benchmark::State& state) {
  Target target;
  const std::string text = utf8Text();
  for (auto _ : state) {
    target.reset();
    // The inner call writes at the row's end first; only then is the row extended over what was
    // written.
    target.part.extendRow(std::uint32_t(
        handUtf8ToCesu8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), target.part.rowEnd())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToCesu8HandLoop);

void BM_Ucs2ToCesu8HandLoop(benchmark::State& state) {
  Target target;
  const std::string text = ucs2Text();
  for (auto _ : state) {
    target.reset();
    target.part.extendRow(std::uint32_t(
        handUcs2ToCesu8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), target.part.rowEnd())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Ucs2ToCesu8HandLoop);

void iconvInto(benchmark::State& state, const char* from, const std::string& text) {
  Target target;
  // Opened once outside the loop, so the lookup of the converter is not measured.
  iconv_t cd = iconv_open("UTF-8", from);
  for (auto _ : state) {
    target.reset();
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    // Leaves the four bytes the hand loops use for their header, so the text lands at the same
    // offset; no header is written here.
    char* out = reinterpret_cast<char*>(target.part.rowEnd() + 4);
    std::size_t outLeft = 60000;
    // A call with null buffers puts the descriptor back into its initial state, so each iteration
    // starts alike.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &out, &outLeft);
    benchmark::DoNotOptimize(outLeft);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void BM_Utf8ToCesu8Iconv(benchmark::State& state) { iconvInto(state, "UTF-8", utf8Text()); }
BENCHMARK(BM_Utf8ToCesu8Iconv);
void BM_Ucs2ToCesu8Iconv(benchmark::State& state) { iconvInto(state, "UTF-16LE", ucs2Text()); }
BENCHMARK(BM_Ucs2ToCesu8Iconv);

// --- integers to text ---

const std::vector<long long>& integers() {
  static const std::vector<long long> values = [] {
    std::vector<long long> v;
    std::uint64_t s = 88172645463325252ULL;
    for (int i = 0; i < 1024; ++i) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      // The shift varies the number of digits: by 0 the value keeps its 64 bits, by 59 it is below
      // 32. Odd states change the sign, so the text lengths and the minus sign are mixed.
      v.push_back(static_cast<long long>(s >> (s % 60)) * ((s & 1) ? -1 : 1));
    }
    return v;
  }();
  return values;
}

void BM_IntegerStringTranslator(benchmark::State& state) {
  Item item;
  StringTranslator t(1, 1, nvarchar(), false, false, false, item, true);
  Target target;
  const auto& values = integers();
  for (auto _ : state) {
    // One reset for 1024 values, which follow one another in the row.
    target.reset();
    for (long long v : values) {
      benchmark::DoNotOptimize(t.translateInput(target.part, item, v, nullptr));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(values.size()));
}
BENCHMARK(BM_IntegerStringTranslator);

void BM_IntegerToChars(benchmark::State& state) {
  Target target;
  const auto& values = integers();
  for (auto _ : state) {
    target.reset();
    for (long long v : values) {
      unsigned char* out = target.part.rowEnd();
      // Writes the digits behind the two header bytes before their count is known. The 22
      // characters allowed cover the longest value, 20 with its sign.
      char* end = std::to_chars(reinterpret_cast<char*>(out + 2), reinterpret_cast<char*>(out + 24), v).ptr;
      out[0] = 29;
      out[1] = static_cast<unsigned char>(end - reinterpret_cast<char*>(out + 2));
      // For -42 the length byte is 3 and the row grows by 5. At 22 bytes at most, the 1024 values
      // need no more than 22528 bytes of the part.
      target.part.extendRow(std::uint32_t(2 + out[1]));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(values.size()));
}
BENCHMARK(BM_IntegerToChars);

}  // namespace

BENCHMARK_MAIN();
