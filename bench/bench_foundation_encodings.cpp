// The encoding converters side by side with glibc iconv and a plain memcpy of
// the same bytes, on ASCII-only and on mixed text (Latin-1, CJK, emoji); and
// the encoded string's compare and hash side by side with std::string.
// glibc has no CESU-8, so the CESU-8 cases are set against iconv's validating
// UTF-8 to UTF-8 copy, the nearest work it does.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using namespace support::UC;

// Appends whole pieces only, so a multi-byte character is never cut and the result may fall short
// of size: the 48-byte ASCII piece goes 1,365 times into 65,536 and gives 65,520 bytes. The piece
// must not be empty, or the loop would never end.
std::string repeatTo(const std::string& piece, std::size_t size) {
  std::string s;
  while (s.size() + piece.size() <= size) s += piece;
  return s;
}

const std::string& asciiText() {
  static const std::string s = repeatTo("SELECT name, value FROM settings WHERE id = 42; ", 64 * 1024);
  return s;
}

// The literal is split after \x9F and \xAC because the next characters, e and 5, are hex digits
// and would be read as part of the escape. One piece is 37 bytes and holds characters of one, two,
// three and four UTF-8 bytes.
const std::string kMixedPiece =
    "Stra\xC3\x9F"
    "e caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 price \xE2\x82\xAC"
    "5 ";

const std::string& mixedText() {
  static const std::string s = repeatTo(kMixedPiece, 64 * 1024);
  return s;
}

// Sizes the buffer for growth before converting, then cuts it to the bytes written. Four times the
// input is ample for UTF-8 to CESU-8, where the worst case is a four-byte character becoming two
// three-byte surrogates.
std::string convertAll(int dst, int src, const std::string& in) {
  std::string out(in.size() * 4 + 8, '\0');
  std::size_t written = 0;
  convertString(dst, out.data(), out.size(), &written, false, src, in.data(), in.size(), nullptr);
  out.resize(written);
  return out;
}

const std::string& cesu8Ascii() {
  static const std::string s = convertAll(cesu8, utf8, asciiText());
  return s;
}

// Each emoji grows from four bytes to six, so a 37-byte piece becomes 39 here. The text is
// converted on first use, while the caller's arguments are evaluated, and so stays out of the
// timed loop.
const std::string& cesu8Mixed() {
  static const std::string s = convertAll(cesu8, utf8, mixedText());
  return s;
}

// The output buffer is allocated once before the loop, so only the conversion is timed. UTF-8 to
// UCS-2 needs at most two output bytes per input byte, well within the fourfold size.
void own(benchmark::State& state, int dst, int src, const std::string& in) {
  std::vector<char> out(in.size() * 4 + 8);
  for (auto _ : state) {
    std::size_t written = 0;
    const ConvertResult r =
        convertString(dst, out.data(), out.size(), &written, false, src, in.data(), in.size(), nullptr);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes, not output, so conversions whose results differ in length
  // remain comparable on the same text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void viaIconv(benchmark::State& state, const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::vector<char> out(in.size() * 4 + 8);
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so all four are set afresh in each
    // iteration; otherwise the second pass would find no input left. The cast is there because
    // iconv takes a non-const char**, though it does not write to the source.
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // A call with null buffers puts the descriptor back into its initial shift state, so each pass
    // starts alike without the cost of reopening it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &srcLeft, &dst, &dstLeft));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void viaMemcpy(benchmark::State& state, const std::string& in) {
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a dead
    // store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// ---- UTF-8 -> CESU-8 ----
void BM_Utf8ToCesu8_Ascii_Own(benchmark::State& s) { own(s, cesu8, utf8, asciiText()); }
void BM_Utf8ToCesu8_Ascii_IconvUtf8(benchmark::State& s) { viaIconv(s, "UTF-8", "UTF-8", asciiText()); }
void BM_Utf8ToCesu8_Ascii_Memcpy(benchmark::State& s) { viaMemcpy(s, asciiText()); }
void BM_Utf8ToCesu8_Mixed_Own(benchmark::State& s) { own(s, cesu8, utf8, mixedText()); }
void BM_Utf8ToCesu8_Mixed_IconvUtf8(benchmark::State& s) { viaIconv(s, "UTF-8", "UTF-8", mixedText()); }
void BM_Utf8ToCesu8_Mixed_Memcpy(benchmark::State& s) { viaMemcpy(s, mixedText()); }
// ---- UTF-8 -> UCS-2 ----
void BM_Utf8ToUcs2_Ascii_Own(benchmark::State& s) { own(s, ucs2_swapped, utf8, asciiText()); }
// Naming the byte order keeps iconv from writing a byte order mark, which plain UTF-16 would put
// in front.
void BM_Utf8ToUcs2_Ascii_Iconv(benchmark::State& s) { viaIconv(s, "UTF-16LE", "UTF-8", asciiText()); }
void BM_Utf8ToUcs2_Mixed_Own(benchmark::State& s) { own(s, ucs2_swapped, utf8, mixedText()); }
void BM_Utf8ToUcs2_Mixed_Iconv(benchmark::State& s) { viaIconv(s, "UTF-16LE", "UTF-8", mixedText()); }
// ---- CESU-8 -> UTF-8 ----
void BM_Cesu8ToUtf8_Ascii_Own(benchmark::State& s) { own(s, utf8, cesu8, cesu8Ascii()); }
void BM_Cesu8ToUtf8_Ascii_IconvUtf8(benchmark::State& s) { viaIconv(s, "UTF-8", "UTF-8", cesu8Ascii()); }
void BM_Cesu8ToUtf8_Ascii_Memcpy(benchmark::State& s) { viaMemcpy(s, cesu8Ascii()); }
void BM_Cesu8ToUtf8_Mixed_Own(benchmark::State& s) { own(s, utf8, cesu8, cesu8Mixed()); }
// Reads mixedText, not cesu8Mixed: surrogates encoded as three bytes each are invalid UTF-8, and
// iconv would stop at the first emoji. The input is therefore a little shorter than in the
// neighbouring cases, and bytes per second is the figure to compare.
void BM_Cesu8ToUtf8_Mixed_IconvUtf8(benchmark::State& s) { viaIconv(s, "UTF-8", "UTF-8", mixedText()); }
void BM_Cesu8ToUtf8_Mixed_Memcpy(benchmark::State& s) { viaMemcpy(s, cesu8Mixed()); }

// ---- EncodedString compare and hash against std::string (1 KiB of text) ----
const std::string kKey = asciiText().substr(0, 1024);
// Must stay below kMixedPiece, since constants of one file are initialised in order. 27 whole
// pieces fit, so the key is 999 bytes, not 1,024.
const std::string kMixedKey = repeatTo(kMixedPiece, 1024);

// Both operands hold the same text, so no early difference can end the comparison. They are built
// before the loop, which leaves construction untimed.
void compareOwn(benchmark::State& state, VELQOR_StringEncodingType::Encoding e, const std::string& text) {
  mion::allocator& a = mion::allocator::global_allocator();
  VELQOR::EncodedString x(text.data(), static_cast<std::int64_t>(text.size()), e, a, true);
  VELQOR::EncodedString y(text.data(), static_cast<std::int64_t>(text.size()), e, a, true);
  for (auto _ : state) benchmark::DoNotOptimize(VELQOR::EncodedString::compare(x, y));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Two separate copies, equal to the last byte, so compare has to go through the full length.
void compareStd(benchmark::State& state, const std::string& text) {
  const std::string x = text;
  const std::string y = text;
  for (auto _ : state) benchmark::DoNotOptimize(x.compare(y));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_Compare_Ascii_EncodedString(benchmark::State& s) { compareOwn(s, VELQOR_StringEncodingType::Ascii, kKey); }
void BM_Compare_Utf8_EncodedString(benchmark::State& s) { compareOwn(s, VELQOR_StringEncodingType::UTF8, kMixedKey); }
void BM_Compare_StdString(benchmark::State& s) { compareStd(s, kKey); }

void BM_Hash_EncodedString(benchmark::State& state) {
  VELQOR::EncodedString x(kKey.data(), static_cast<std::int64_t>(kKey.size()), VELQOR_StringEncodingType::Ascii,
                          mion::allocator::global_allocator(), true);
  for (auto _ : state) benchmark::DoNotOptimize(x.hashCode());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kKey.size()));
}
void BM_Hash_StdString(benchmark::State& state) {
  // std::hash stores nothing in the string, so every iteration hashes all 1,024 bytes again.
  for (auto _ : state) benchmark::DoNotOptimize(std::hash<std::string>{}(kKey));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kKey.size()));
}

}  // namespace

// Benchmarks run in the order they are registered, which keeps each converter next to its
// references in the report.
BENCHMARK(BM_Utf8ToCesu8_Ascii_Own);
BENCHMARK(BM_Utf8ToCesu8_Ascii_IconvUtf8);
BENCHMARK(BM_Utf8ToCesu8_Ascii_Memcpy);
BENCHMARK(BM_Utf8ToCesu8_Mixed_Own);
BENCHMARK(BM_Utf8ToCesu8_Mixed_IconvUtf8);
BENCHMARK(BM_Utf8ToCesu8_Mixed_Memcpy);
BENCHMARK(BM_Utf8ToUcs2_Ascii_Own);
BENCHMARK(BM_Utf8ToUcs2_Ascii_Iconv);
BENCHMARK(BM_Utf8ToUcs2_Mixed_Own);
BENCHMARK(BM_Utf8ToUcs2_Mixed_Iconv);
BENCHMARK(BM_Cesu8ToUtf8_Ascii_Own);
BENCHMARK(BM_Cesu8ToUtf8_Ascii_IconvUtf8);
BENCHMARK(BM_Cesu8ToUtf8_Ascii_Memcpy);
BENCHMARK(BM_Cesu8ToUtf8_Mixed_Own);
BENCHMARK(BM_Cesu8ToUtf8_Mixed_IconvUtf8);
BENCHMARK(BM_Cesu8ToUtf8_Mixed_Memcpy);
BENCHMARK(BM_Compare_Ascii_EncodedString);
BENCHMARK(BM_Compare_Utf8_EncodedString);
BENCHMARK(BM_Compare_StdString);
BENCHMARK(BM_Hash_EncodedString);
BENCHMARK(BM_Hash_StdString);
