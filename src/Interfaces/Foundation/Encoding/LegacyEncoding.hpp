// Encoding descriptors: one constant record per supported encoding, with the
// encoding's measures (character and terminator size, special characters) and
// the functions that count, trim, fill and write ASCII text in it. The
// conversion entry (LegacyConvert.hpp) and the formatter (LegacyPrintf.hpp)
// work through them. Nothing here allocates, raises or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace legacy {

struct tsp77encodingClass {
  const char* name;
};

// A descriptor is valid exactly when its class pointer points here.
extern const tsp77encodingClass sp77EncodingClass;

// One special character written in an encoding: up to 4 bytes.
struct t_sp77charConst {
  std::uint32_t byteCount;
  unsigned char bytes[4];
};

struct t_sp77charTable {
  t_sp77charConst byteOrderMark;
  t_sp77charConst terminator;
  t_sp77charConst newLine;
  t_sp77charConst carriageReturn;
  t_sp77charConst blank;
  t_sp77charConst endOfFile;
};

// A length of all one bits means "up to the terminator".
inline constexpr std::size_t sp77UntilTerminator = ~std::size_t{0};

// Writes ASCII text at *out within *room bytes and advances both; true when
// nothing could be written.
using tsp77asciiCopy = bool (*)(void** out, std::size_t* room, const char* text, std::size_t length);
// Counts characters and bytes up to the terminator or the length (characters,
// or bytes when lengthIsInBytes); true when the text is exhausted or corrupted.
using tsp77stringInfo = bool (*)(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                                 std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted);
// The longest prefix of whole characters; true when something was cut.
using tsp77stringComplete = bool (*)(const void* text, std::size_t length, std::size_t* completeLength);
// Writes the fill character count times (as far as *room holds) and advances.
using tsp77fillString = void (*)(void** out, std::size_t* room, std::size_t count, char fill);

enum tsp77legacyType : std::int32_t {
  csp_ascii = 0,
  csp_unicode_swap = 19,
  csp_unicode = 20,
  csp_utf8 = 22,
  csp_ucs4 = 23,
  csp_ucs4_swap = 24,
  csp_cesu8 = 25,
};

struct tsp77encoding {
  const tsp77encodingClass* encodingClass;
  const char* name;
  std::int32_t legacyType;
  tsp77asciiCopy asciiCopy;
  tsp77stringInfo stringInfo;
  tsp77stringComplete stringComplete;
  tsp77fillString fillString;
  std::int32_t fixedCharSize;  // 0 for the variable-length encodings
  std::int32_t terminatorSize;
  const t_sp77charTable* charTable;
};

extern const tsp77encoding* const sp77encodingAscii;
extern const tsp77encoding* const sp77encodingUCS2;
extern const tsp77encoding* const sp77encodingUCS2Swapped;
extern const tsp77encoding* const sp77encodingUCS2Native;
extern const tsp77encoding* const sp77encodingUCS4;
extern const tsp77encoding* const sp77encodingUCS4Swapped;
extern const tsp77encoding* const sp77encodingUCS4Native;
extern const tsp77encoding* const sp77encodingUTF8;
extern const tsp77encoding* const sp77encodingCESU8;

// By encoding number (1 ASCII, 2 UCS-2 BE, 3 UCS-2 LE, 4 UTF-8, 5 CESU-8,
// 8 UCS-4 BE, 9 UCS-4 LE); null for every other number.
[[nodiscard]] const tsp77encoding* get_legacy_encoding(int encoding) noexcept;
// UCS-2 in the platform's (little-endian) order.
[[nodiscard]] const tsp77encoding* sp77nativeUnicodeEncoding() noexcept;
[[nodiscard]] inline bool sp77isValidEncoding(const tsp77encoding* e) noexcept {
  return e != nullptr && e->encodingClass == &sp77EncodingClass;
}

// True when count covers the character and the bytes begin with it.
[[nodiscard]] bool sp77charIsEqual(const t_sp77charConst& c, const void* bytes, std::size_t count) noexcept;
// Copies the character; its byte count, or 0 (nothing copied) when it is
// empty or the target is too small.
std::size_t sp77charMove(void* target, std::size_t targetSize, const t_sp77charConst& c) noexcept;

// ---- descriptor functions ----
bool sp77_AsciiAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;
bool sp77_UCS2AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;
bool sp77_UCS2SwappedAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;
bool sp77_UCS4AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;
bool sp77_UCS4SwappedAsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;
// Latin-1 bytes as UTF-8; writes nothing unless the whole text fits.
bool sp77_UTF8AsciiCopy(void** out, std::size_t* room, const char* text, std::size_t length) noexcept;

bool sp77_AsciiStringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                          std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;

bool sp77_AsciiStringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept;
bool sp77_UCS2StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept;
bool sp77_UCS4StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept;

void sp77_AsciiFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept;
void sp77_UCS2FillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept;
void sp77_UCS2SwappedFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept;
void sp77_UCS4FillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept;
void sp77_UCS4SwappedFillString(void** out, std::size_t* room, std::size_t count, char fill) noexcept;

}  // namespace legacy
}  // namespace support
