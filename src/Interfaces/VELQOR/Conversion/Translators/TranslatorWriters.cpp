// The members of the translator base that the typed translators write
// through: the character value writers, the encryption hooks, the range
// errors and the base's refusals of character and binary input.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ColumnCipher.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

constexpr unsigned char StringCode = 29;
constexpr unsigned char EncryptedCode = 90;
// Type code, 247 and the 4-byte length: the header a piece can grow.
constexpr std::uint32_t LongHeader = 6;
// Values from this length on keep their measure when they find no room.
constexpr std::size_t KeptMeasureLength = 4096;

// N is the encoding number that also selects the cesu8Length and writeCESU8 instantiation. The
// character writers below are instantiated for 1, 2, 3, 4, 8 and 9, so the default stands for 9.
// The result only names the host type in error messages.
template <int N>
constexpr VELQOR_HostType hostTypeOfEncoding() {
  switch (N) {
    case 1:
      return VELQOR_HOSTTYPE_ASCII;
    case 2:
      return VELQOR_HOSTTYPE_UCS2_BE;
    case 3:
      return VELQOR_HOSTTYPE_UCS2_LE;
    case 4:
      return VELQOR_HOSTTYPE_UTF8;
    case 8:
      return VELQOR_HOSTTYPE_UCS4_BE;
    default:
      return VELQOR_HOSTTYPE_UCS4_LE;
  }
}

}  // namespace

// --- the base refuses character and binary input ---

#define QESA_REFUSE_TEXT(name, host, params, ...)               \
  VELQOR_Retcode Translator::name params {                      \
    QESA_TRANSLATOR_FRAME(item, "Translator::" #name);          \
    return trace_return_1(refuseConversion(item, host), frame); \
  }
// The generated bodies leave the part, the data and the length indicator unnamed and hand just the
// item and the host type to refuseConversion, so a refusal neither reads the input nor touches the
// row.
QESA_REFUSE_TEXT(translateBinaryInput, VELQOR_HOSTTYPE_BINARY,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t))
QESA_REFUSE_TEXT(appendBinaryInput, VELQOR_HOSTTYPE_BINARY,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, std::int64_t&,
                  WriteLOB*, bool))
QESA_REFUSE_TEXT(translateAsciiInput, VELQOR_HOSTTYPE_ASCII,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool, bool))
QESA_REFUSE_TEXT(translateUCS2BEInput, VELQOR_HOSTTYPE_UCS2_BE,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(translateUCS2LEInput, VELQOR_HOSTTYPE_UCS2_LE,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(translateUCS4LEInput, VELQOR_HOSTTYPE_UCS4_LE,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(translateUCS4BEInput, VELQOR_HOSTTYPE_UCS4_BE,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(translateUTF8Input, VELQOR_HOSTTYPE_UTF8,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(appendUTF8Input, VELQOR_HOSTTYPE_UTF8,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool, std::int64_t&,
                  WriteLOB*, bool))
QESA_REFUSE_TEXT(translateCESU8Input, VELQOR_HOSTTYPE_CESU8,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool))
QESA_REFUSE_TEXT(appendCESU8Input, VELQOR_HOSTTYPE_CESU8,
                 (Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, bool, std::int64_t&,
                  WriteLOB*, bool))
#undef QESA_REFUSE_TEXT

// --- the base's pieces of ASCII and UCS-2 text: a STRING value for the server to convert ---

namespace {
// An empty value travels as one blank.
const unsigned char OneBlank[1] = {' '};
}  // namespace

// Finds the byte length, optionally checks for seven-bit text, then passes everything to
// addCharacterData<1> with finish set and append clear, so a call opens and closes a value of its
// own. The running offset and the WriteLOB are not used here.
VELQOR_Retcode Translator::appendAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                            bool sevenBit, std::int64_t&, WriteLOB*, bool) {
  QESA_TRANSLATOR_FRAME(item, "Translator::appendAsciiInput");
  std::int64_t n = 0;
  if (!byteTextLength(data, lengthIndicator, bufferLength, terminate, n)) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The scan runs before anything is added to the part, so refused text leaves the row as it was.
  // 0x7F still passes, 0x80 is the first byte refused.
  if (n > 0 && sevenBit) {
    for (std::int64_t i = 0; i < n; ++i) {
      if (data[i] >= 0x80) {
        recordError(item, ERR_NON_ASCII_CHARACTER, int(getIndex()));
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
    }
  }
  // This also catches a negative length, which the cast to size_t further down would turn into a
  // huge one.
  if (n <= 0) {
    return trace_return_1(addCharacterData<1>(part, item, StringCode, OneBlank, 1, true, false, false, false), frame);
  }
  return trace_return_1(addCharacterData<1>(part, item, StringCode, data, std::size_t(n), true, false, false, false),
                        frame);
}

// The UCS-2 counterpart of appendAsciiInput. The blank for an empty value goes through
// addCharacterData<1>, not <N>, because OneBlank is a single byte and would be only half a UCS-2
// unit.
#define QESA_UCS2_STRING_PIECE(Name, N, littleEndian)                                                            \
  VELQOR_Retcode Translator::append##Name##Input(Part& part, TranslatorHost& item, const unsigned char* data,    \
                                                 std::int64_t* lengthIndicator, std::int64_t bufferLength,       \
                                                 bool terminate, std::int64_t&, WriteLOB*, bool) {               \
    QESA_TRANSLATOR_FRAME(item, "Translator::append" #Name "Input");                                             \
    std::int64_t n = 0;                                                                                          \
    if (!ucs2_datalength(data, lengthIndicator, bufferLength, n, terminate, false, littleEndian)) {              \
      recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));                                          \
      return trace_return_1(VELQOR_NOT_OK, frame);                                                               \
    }                                                                                                            \
    if (n <= 0) {                                                                                                \
      return trace_return_1(addCharacterData<1>(part, item, StringCode, OneBlank, 1, true, false, false, false), \
                            frame);                                                                              \
    }                                                                                                            \
    return trace_return_1(                                                                                       \
        addCharacterData<N>(part, item, StringCode, data, std::size_t(n), true, false, false, false), frame);    \
  }
// N and the littleEndian flag must agree on the byte order: 2 goes with false and 3 with true, as
// in hostTypeOfEncoding. Otherwise the length would be found in one order and the text converted
// in the other.
QESA_UCS2_STRING_PIECE(UCS2BE, 2, false)
QESA_UCS2_STRING_PIECE(UCS2LE, 3, true)
#undef QESA_UCS2_STRING_PIECE

// --- character value writers ---

namespace {

// Room for a further piece: the value's earlier bytes are in the row already.
bool pieceFits(const Translator::Part& part, std::uint64_t length) {
  // Added up in 64 bits, so that a large length cannot wrap round to a small sum and pass. With
  // row offset 100, a piece of 50 bytes and nothing pending, 150 free bytes are enough and 149 are
  // not.
  const std::uint64_t needed =
      std::uint64_t(part.getRowOffset()) + length + part.getPendingHeaderLength() + part.getPendingValueLength();
  return !part.isEmpty() && needed <= part.getFreeBytes();
}

// Rewrites the 4-byte length of the value being extended and grows the row.
void growValue(Translator::Part& part, std::uint32_t length) {
  // The length field lies behind the type code and the 247 byte, hence value start + 2, and is
  // written low byte first. A value of 5000 bytes extended by 300 gets 5300, or 0x14B4, stored as
  // B4 14 00 00.
  const std::uint32_t total = part.getValueLength() + length;
  unsigned char* lengthField = part.getWriteData() + part.getValueStart() + 2;
  for (int i = 0; i < 4; ++i) {
    lengthField[i] = static_cast<unsigned char>(total >> (8 * i));
  }
  // The piece's bytes are already behind the row end when this runs. The row offset and the value
  // length have to grow together, since the next piece is placed by the one and counted from the
  // other.
  part.extendRow(length);
  part.clearPendingValue();
  part.setValueLength(total);
}

// A piece can extend a value only when it was started with the 4-byte length.
bool extendable(const Translator::Part& part) {
  if (part.getValueLength() == 0 && part.getRowOffset() < part.getValueStart() + LongHeader) {
    return false;
  }
  // The offset is tested first, so the 247 byte is read only where the row already has a whole
  // header. For a value starting at offset 40 the row must reach at least 46. A value with a
  // shorter length prefix has no four bytes for growValue to rewrite.
  return part.getRowOffset() >= part.getValueStart() + LongHeader &&
         part.getWriteData()[part.getValueStart() + 1] == 247;
}

}  // namespace

namespace {

// Tells BuildWatch::blockEnd what a whole character is. UCS-2 needs its byte order to recognise
// surrogate pairs at a cut, while four-byte units are whole characters in either order, so 8 and 9
// share one unit.
template <int N>
constexpr BuildWatch::Unit blockUnitOf() {
  switch (N) {
    case 2:
      return BuildWatch::Unit::UCS2BE;
    case 3:
      return BuildWatch::Unit::UCS2LE;
    case 4:
      return BuildWatch::Unit::UTF8;
    case 8:
    case 9:
      return BuildWatch::Unit::UCS4;
    default:
      return BuildWatch::Unit::Byte;
  }
}

// The CESU-8 length of host text (as cesu8Length): the seven-bit start of
// 8-bit text, most often all of it, is measured a word at a time; only the
// rest, from a character's start, is decoded.
template <int N>
std::int64_t measureHostText(const unsigned char* data, std::size_t length, bool pieceEdges, bool& all7Bit,
                             std::size_t& malformedAt) noexcept {
  all7Bit = true;
  malformedAt = 0;
  std::size_t sevenBit = 0;
  // Only in these two encodings is a byte below 0x80 a complete character. In the wide ones it may
  // be half of a unit, so they are decoded from the first byte.
  if constexpr (N == 1 || N == 4) sevenBit = sevenBitPrefix(data, length);
  std::int64_t n = std::int64_t(sevenBit);
  if (sevenBit != length) {
    // cesu8Length sees only the rest, so both its results are shifted by the prefix. After 100
    // seven-bit bytes, a rest measuring 5 gives 105, and a bad character 3 bytes into the rest is
    // reported at offset 103. A negative rest must become -1 and not be added, or a long prefix
    // would hide it.
    const std::int64_t rest = cesu8Length<N>(data + sevenBit, length - sevenBit, pieceEdges, all7Bit, malformedAt);
    n = rest < 0 ? -1 : n + rest;
    malformedAt += sevenBit;
  }
  return n;
}

// A value of more than one block, while the call's build is watched, is
// measured and written block by block, cut at whole characters, with a look
// at the watch between blocks. A piece of a split value (pieceEdges) and an
// unwatched one go whole.
bool inBlocks(std::size_t length, bool pieceEdges) noexcept {
  // The test is strict, so a value of exactly BlockBytes goes whole. The watch is asked last, and
  // short values and pieces never get that far.
  return length > BuildWatch::BlockBytes && !pieceEdges && BuildWatch::watching();
}

// The measure in blocks; a block refused gives the whole text's verdict (its
// offset as the whole measure finds it), and `blocked` false: the text is
// then written whole. `abandoned`: the watch stopped it.
template <int N>
std::int64_t measureInBlocks(const unsigned char* data, std::size_t length, bool& all7Bit, std::size_t& malformedAt,
                             bool& blocked, bool& abandoned) noexcept {
  std::int64_t n = 0;
  all7Bit = true;
  for (std::size_t done = 0; done < length;) {
    // The first block is measured without asking, so the watch is consulted only between blocks.
    if (done != 0 && BuildWatch::stopAfterBlock()) {
      abandoned = true;
      return -1;
    }
    // The end is counted from the current block, not from the start of the data, and has to be
    // above zero for the loop to advance.
    const std::size_t end = BuildWatch::blockEnd(data + done, length - done, blockUnitOf<N>());
    bool sevenBit = true;
    std::size_t at = 0;
    const std::int64_t m = measureHostText<N>(data + done, end, false, sevenBit, at);
    if (m < 0) {
      // The offset in `at` counts from the block and is dropped here. The whole measure sets both
      // outputs afresh, and its result may even be a valid length, which is why the caller goes on
      // with the unblocked write.
      blocked = false;
      return measureHostText<N>(data, length, false, all7Bit, malformedAt);
    }
    n += m;
    // One block with other characters clears the flag for the whole value, since the plain copy is
    // allowed only if no block needs converting.
    all7Bit = all7Bit && sevenBit;
    done += end;
  }
  return n;
}

// The write in the measure's blocks; false when the watch stopped it.
template <int N>
bool writeInBlocks(const unsigned char* data, std::size_t length, bool copy, unsigned char* out) noexcept {
  // Cuts with the same blockEnd calls as measureInBlocks, so the blocks written add up to the
  // length that was measured and reserved.
  for (std::size_t done = 0; done < length;) {
    // Stopping here leaves only part of the text at the output position. The caller must not
    // commit the value after false.
    if (done != 0 && BuildWatch::stopAfterBlock()) return false;
    const std::size_t end = BuildWatch::blockEnd(data + done, length - done, blockUnitOf<N>());
    if (copy) {
      std::memcpy(out, data + done, end);
      out += end;
    } else {
      // writeCESU8 returns the position behind its last byte, which is where the next block
      // starts. The output advances by converted bytes while `done` advances by host bytes, and
      // the two can differ.
      out = writeCESU8<N>(data + done, end, false, out);
    }
    done += end;
  }
  return true;
}

}  // namespace

// Finds the place for `length` bytes and returns it in `out`; the caller writes exactly that many
// and then calls commitCharacterBytes. A new value without room gives VELQOR_BUFFER_FULL and no
// error, so that the row can be tried again in a larger part. A piece without room is an error
// instead, because the value's earlier bytes are already in the row.
VELQOR_Retcode Translator::reserveCharacterBytes(Part& part, TranslatorHost& item, unsigned char typeCode,
                                                 std::uint32_t length, VELQOR_HostType hostType,
                                                 VELQOR_HostType pieceHostType, bool append, bool forceLongPrefix,
                                                 unsigned char*& out) {
  if (append) {
    if (!extendable(part) || !pieceFits(part, length)) {
      recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(pieceHostType));
      return VELQOR_NOT_OK;
    }
    // Nothing in the part changes yet for a piece. The length field and the row offset move only
    // in growValue, after the bytes are written.
    out = part.rowEnd();
    return VELQOR_OK;
  }
  // Taken before addParameter is called, so it is the offset of the type code. extendable and
  // growValue count from it to find the 247 byte and the length field.
  const std::uint32_t start = part.getRowOffset();
  switch (part.addParameter(typeCode, length, forceLongPrefix, false)) {
    case Part::Opened:
      part.setValueStart(start);
      // The length stays 0 until the bytes are there; commitCharacterBytes then sets the real one.
      part.setValueLength(0);
      out = part.openValueData();
      return VELQOR_OK;
    case Part::NoRoom:
      return VELQOR_BUFFER_FULL;
    default:
      recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
      return VELQOR_NOT_OK;
  }
}

namespace {

// After the bytes are written: a piece grows the value, a new value is
// closed when finish is set.
void commitCharacterBytes(Translator::Part& part, std::uint32_t length, bool append, bool finish) {
  // finish plays no part for a piece, which only grows a value opened earlier. A new value left
  // unfinished has its length set but is not completed, and that step remains with the caller.
  if (append) {
    growValue(part, length);
    return;
  }
  part.setValueLength(length);
  if (finish) {
    part.completeValue();
  }
}

}  // namespace

// Copies bytes that are already in their final form: nothing is measured, converted or checked
// apart from the length. Text that may need converting or may be malformed has to go through
// addCharacterData instead.
VELQOR_Retcode Translator::fastAddCharacterData(Part& part, TranslatorHost& item, const unsigned char* data,
                                                std::int64_t length, VELQOR_HostType hostType, bool finish, bool append,
                                                bool forceLongPrefix) {
  QESA_TRANSLATOR_FRAME(item, "GenericTranslator::fastAddCharacterData");
  // Tested before the length is narrowed to 32 bits, where -1 would turn into 4294967295.
  if (length < 0 || length > MaxValueLength) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto n = static_cast<std::uint32_t>(length);
  unsigned char* out = nullptr;
  const VELQOR_Retcode rc =
      reserveCharacterBytes(part, item, StringCode, n, hostType, hostType, append, forceLongPrefix, out);
  if (rc != VELQOR_OK) {
    return trace_return_1(rc, frame);
  }
  // An empty value is still reserved and committed, with length 0. Only the copy is skipped,
  // because memcpy must not be given a null pointer even for no bytes.
  if (n != 0) {
    std::memcpy(out, data, n);
  }
  commitCharacterBytes(part, n, append, finish);
  return trace_return_1(VELQOR_OK, frame);
}

// The caller vouches for seven-bit text, which is its own CESU-8 and can therefore take the plain
// copy. The value goes out under StringCode whatever type code is passed.
VELQOR_Retcode Translator::fastAdd7BitData(Part& part, TranslatorHost& item, unsigned char, const unsigned char* data,
                                           std::int64_t length, VELQOR_HostType hostType, bool finish, bool append,
                                           bool forceLongPrefix) {
  QESA_TRANSLATOR_FRAME(item, "GenericTranslator::fastAdd7BitData");
  return trace_return_1(fastAddCharacterData(part, item, data, length, hostType, finish, append, forceLongPrefix),
                        frame);
}

// The caller vouches that the text is well-formed CESU-8; the host type given here serves only the
// error messages.
VELQOR_Retcode Translator::fastAddCESU8Data(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::int64_t length, bool finish, bool append, bool forceLongPrefix) {
  QESA_TRANSLATOR_FRAME(item, "GenericTranslator::fastAddCESU8Data");
  return trace_return_1(
      fastAddCharacterData(part, item, data, length, VELQOR_HOSTTYPE_CESU8, finish, append, forceLongPrefix), frame);
}

// Measures the text's CESU-8 length, reserves exactly that many bytes, converts straight into the
// part and commits. The measure has to come first because the length stands in front of the bytes.
// The UCS-2 text "aé" is 4 bytes long but measures 3, one for the a and two for the é, so 3 bytes
// are reserved and written.
template <int N>
VELQOR_Retcode Translator::addCharacterData(Part& part, TranslatorHost& item, unsigned char typeCode,
                                            const unsigned char* data, std::size_t length, bool finish, bool append,
                                            bool forceLongPrefix, bool check, bool pieceEdges) {
  QESA_TRANSLATOR_FRAME(item, "GenericTranslator::addCharacterData");
  constexpr VELQOR_HostType host = hostTypeOfEncoding<N>();
  bool all7Bit = true;
  std::int64_t n = 0;
  std::size_t malformedAt = 0;
  // Decided once for both passes. measureInBlocks may clear it, and the write then takes the
  // whole-text path too.
  bool blocked = inBlocks(length, pieceEdges);
  // A value measured before its row's part grew for it is not measured again.
  Part::MeasuredValue measured;
  // Only a value that had passed the malformed and size checks is kept, so this length is good to
  // use. The host text must not have changed since then, because it is now written against the old
  // measure. A piece never asks, as it is never kept.
  if (!append && part.takeMeasured(data, length, N, measured)) {
    n = measured.length;
    all7Bit = measured.sevenBit;
  } else if (blocked) {
    bool abandoned = false;
    // A stopped measure also returns -1. `abandoned` therefore has to be tested before the check
    // for a negative length, or the stop would be reported as malformed text.
    n = measureInBlocks<N>(data, length, all7Bit, malformedAt, blocked, abandoned);
    // Nothing recorded: the statement reports the abort (see BuildWatch).
    if (abandoned) return trace_return_1(VELQOR_NOT_OK, frame);
  } else {
    n = measureHostText<N>(data, length, pieceEdges, all7Bit, malformedAt);
  }
  if (n < 0) {
    // Malformed host text is never sent in part or replaced; the message says
    // where it is, as the check that refused it found it.
    char reason[64];
    // The text takes 35 characters, at most 20 digits and the terminator, 56 in all, so it fits
    // the buffer.
    std::snprintf(reason, sizeof reason, "malformed character at byte offset %llu",
                  static_cast<unsigned long long>(malformedAt));
    recordError(item, ERR_CONVERSION_FAILED_REASON, int(getIndex()), hosttype_tostr(host), sqlTypeName(), reason);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The limit applies to the converted length, not to the host length, and is tested before the
  // cast to 32 bits.
  if (n > MaxValueLength) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto bytes = static_cast<std::uint32_t>(n);
  unsigned char* out = nullptr;
  // Read before the reservation, so that a kept measure carries the offset at which this value was
  // first tried.
  const std::uint32_t start = part.getRowOffset();
  const VELQOR_Retcode rc =
      reserveCharacterBytes(part, item, typeCode, bytes, host, VELQOR_HOSTTYPE_BINARY, append, forceLongPrefix, out);
  if (rc != VELQOR_OK) {
    // The part grows for the row and the row comes again: the measure is kept for it.
    if (rc == VELQOR_BUFFER_FULL && !append && length >= KeptMeasureLength) {
      // Pointer, length and encoding are the same three things takeMeasured is asked with when the
      // row is built again.
      part.keepMeasured({data, length, start, N, bytes, all7Bit});
    }
    return trace_return_1(rc, frame);
  }
  // Seven-bit ASCII and UTF-8 text is its own CESU-8.
  const bool copy = all7Bit && (N == 1 || N == 4);
  if (blocked) {
    // `out` is passed by value and still points at the first byte afterwards, as the trailing
    // blank test needs. A stop returns before the commit, so the half-written value gets no length
    // and is not completed.
    if (!writeInBlocks<N>(data, length, copy, out)) return trace_return_1(VELQOR_NOT_OK, frame);
  } else if (copy) {
    // On this path the converted length equals the host length, so `bytes` covers the whole text.
    if (bytes != 0) std::memcpy(out, data, bytes);
  } else {
    writeCESU8<N>(data, length, pieceEdges, out);
  }
  // Most values end in no blank: those are not asked about at all.
  if (!append && check && bytes != 0 && out[bytes - 1] == 0x20 &&
      checkTrailingBlanksChopped(item, out, bytes, all7Bit)) {
    // The error is already recorded. The value keeps its length but is not completed.
    part.setValueLength(bytes);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  commitCharacterBytes(part, bytes, append, finish);
  return trace_return_1(VELQOR_OK, frame);
}

// The template's body is in this source file, so other sources can link only to the instantiations
// listed here. A new encoding needs a line below and its own case in hostTypeOfEncoding and
// blockUnitOf, whose defaults would otherwise take it for 9 and for single bytes.
#define QESA_CHARACTER_WRITER(N)                                                                                       \
  template VELQOR_Retcode Translator::addCharacterData<N>(Part&, TranslatorHost&, unsigned char, const unsigned char*, \
                                                          std::size_t, bool, bool, bool, bool, bool);
QESA_CHARACTER_WRITER(1)
QESA_CHARACTER_WRITER(2)
QESA_CHARACTER_WRITER(3)
QESA_CHARACTER_WRITER(4)
QESA_CHARACTER_WRITER(8)
QESA_CHARACTER_WRITER(9)
#undef QESA_CHARACTER_WRITER

bool Translator::checkTrailingBlanksChopped(TranslatorHost& item, const unsigned char* written, std::size_t length,
                                            bool all7Bit) {
  // Returns true when the blank is an error, which is then recorded, and false when blanks may
  // stay. The caller has already seen that the last byte is a blank. One of three sources is
  // enough to make it an error: the settings, the item or this translator.
  const TranslatorSettings settings = item.getTranslatorSettings();
  const bool connectionExpects = settings.chopBlanksInput || item.expectsChoppedInput();
  if (!connectionExpects && !getChopBlanksOnInput()) {
    return false;
  }
  // The value of a client-side encrypted column never reaches the error
  // text; a plain column's value is the application's own and is quoted,
  // cut at 200 bytes, with a dump of those bytes (16 a line).
  constexpr std::size_t Shown = 200;
  // The longest text is a cut one: an opening quote, 199 bytes, a closing quote, three dots and
  // the terminator, 205 bytes of the 208.
  char text[Shown + 8];
  // 200 bytes give 400 digits and 13 line breaks, one more than Shown / 16 yields. With three dots
  // and the terminator that is 417 of the 420 bytes.
  char hex[Shown * 2 + Shown / 16 + 8];
  if (dataIsEncrypted()) {
    std::snprintf(text, sizeof text, "*** (encrypted)");
    std::snprintf(hex, sizeof hex, "*** (encrypted)");
  } else {
    const bool cut = length > Shown;
    char* t = text;
    *t++ = '"';
    // A cut value quotes 199 bytes, while the dump below still covers 200. For 250 bytes the text
    // ends in a quote and three dots, and the dump in three dots.
    const std::size_t quoted = cut ? Shown - 1 : length;
    std::memcpy(t, written, quoted);
    t += quoted;
    std::strcpy(t, cut ? "\"..." : "\"");
    static constexpr char Digits[] = "0123456789abcdef";
    char* h = hex;
    for (std::size_t i = 0; i < std::min(length, Shown); ++i) {
      // The break comes before the first byte as well, so the dump starts on a line of its own. 17
      // bytes give a line of 16 and a line of one.
      if (i % 16 == 0) *h++ = '\n';
      *h++ = Digits[written[i] >> 4];
      *h++ = Digits[written[i] & 0x0F];
    }
    std::strcpy(h, cut ? "..." : "");
  }
  TrailingBlankHistory h;
  item.getTrailingBlankHistory(h);
  // The arguments are matched to the message by position, so their order and types must change
  // together with its text. If chopping is on in the settings but its property reads "null", 1 is
  // reported for the property.
  recordError(item, ERR_TRAILING_BLANK_NOT_CHOPPED, int(h.everZyrcl), static_cast<const char*>(h.sqlMode),
              int(std::uint32_t(h.sqlModeChanges)), int(connectionExpects), int(getChopBlanksOnInput()),
              int(std::uint32_t(h.initialisations)), static_cast<const char*>(h.initialConnect),
              static_cast<const char*>(h.lastConnect), static_cast<const char*>(h.disconnect),
              static_cast<const char*>(h.lastCommError), int(settings.dataFormatVersion),
              static_cast<const char*>(h.propertyDataFormat), static_cast<const char*>(h.propertySqlMode),
              settings.chopBlanksInput && std::strcmp(h.propertyChopBlanksInput, "null") == 0
                  ? "1"
                  : static_cast<const char*>(h.propertyChopBlanksInput),
              int(all7Bit), int(getIndex()), int(length), static_cast<const char*>(text),
              static_cast<const char*>(hex));
  return true;
}

// --- encryption hooks ---

int Translator::getEncryptionType() const noexcept {
  // 0 is the answer for a column without a cipher, so callers need no null test of their own.
  return m_columnCipher != nullptr ? m_columnCipher->getEncryptionType() : 0;
}

// Reserves the cipher text's length and encrypts straight into the part, without a copy in
// between. The cipher must therefore write exactly what cipherLength promised. On success the
// value is not yet completed; addEncryptedValue does that afterwards.
VELQOR_Retcode Translator::encryptAndAddData(Part& part, TranslatorHost& item, const void* plaintext,
                                             std::size_t length) {
  if (m_columnCipher == nullptr) {
    return VELQOR_NOT_OK;
  }
  const std::size_t cipherLength = m_columnCipher->cipherLength(length);
  // A length of 0 is refused together with one above the limit, and the cast to 32 bits below
  // relies on this test. The error names the plaintext's length, not the cipher text's.
  if (cipherLength == 0 || cipherLength > std::size_t(MaxValueLength)) {
    setEncryptedValueTooLargeError(item, length);
    return VELQOR_NOT_OK;
  }
  switch (part.addParameter(EncryptedCode, static_cast<std::uint32_t>(cipherLength), false, false)) {
    case Part::Opened:
      break;
    // No error is recorded and nothing has been encrypted yet, so the value can be tried again in
    // a larger part.
    case Part::NoRoom:
      return VELQOR_BUFFER_FULL;
    default:
      return VELQOR_NOT_OK;
  }
  if (!m_columnCipher->encrypt(static_cast<const unsigned char*>(plaintext), length, part.openValueData())) {
    // The room was reserved before the encryption ran, so the pending value has to be dropped, or
    // it would stay in the part without valid cipher text.
    part.clearPendingValue();
    recordError(item, ERR_ENCRYPTION_FAILED_REASON, int(getIndex()),
                "No encrypted data was written to the output buffer");
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

namespace {

// The plaintext that stands for NULL under random encryption, by wire type
// code; 0 bytes for a type without one.
std::size_t randomNullImage(unsigned code, unsigned char (&image)[16]) {
  // The cases below rely on the zero fill: code 5 sets only the last of its 16 bytes, and code 15
  // returns four bytes without setting one.
  std::memset(image, 0, sizeof image);
  auto put32 = [&](std::uint32_t v) {
    std::memcpy(image, &v, 4);
    return std::size_t(4);
  };
  auto put64 = [&](std::uint64_t v) {
    std::memcpy(image, &v, 8);
    return std::size_t(8);
  };
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 9:
    case 11:
    case 13:
    case 29:
    case 30:
    case 33:
    case 35:
    case 76:
    case 81:
    case 82:
      // The counterpart of MARKER_NonNullValue, which addEncryptedValue puts in front of a marked
      // value. The first decrypted byte thus tells the two apart.
      image[0] = Translator::MARKER_NullValue;
      return 1;
    case 5:
      image[15] = 0x70;
      return 16;
    case 6:
      std::memset(image, 0xFF, 4);
      return 4;
    case 7:
      std::memset(image, 0xFF, 8);
      return 8;
    case 14:
      return put32(1048577u);
    case 15:
      return 4;
    case 16:
      return put64(1048577u);
    case 28:
      image[0] = 1;
      return 1;
    case 61:
      return put64(3155380704000000001ull);
    case 62:
      return put64(315538070401ull);
    case 63:
      return put32(3652062u);
    case 64:
      return put32(86402u);
    default:
      // Both callers take a size of 0 as a refusal and report the type as unsupported.
      return 0;
  }
}

}  // namespace

// The NULL is sent as the cipher text of its image, not as a plain NULL. A column of type code 61
// encrypts 8 bytes for it, one of type code 28 a single byte. As with any value from
// encryptAndAddData, VELQOR_BUFFER_FULL asks for another try.
VELQOR_Retcode Translator::putRandomEncryptedNullValue(Part& part, const char* hostTypeName, TranslatorHost& item) {
  unsigned char image[16];
  const std::size_t size = randomNullImage(typeCode, image);
  if (size == 0) {
    recordError(item, ERR_CONVERSION_FAILED_REASON, int(getIndex()), hostTypeName, sqlTypeName(),
                "The provided data type does not have a NULL value for Random Encryption");
    return VELQOR_NOT_OK;
  }
  return encryptAndAddData(part, item, image, size);
}

VELQOR_Retcode Translator::putDeterministicEncryptedNullValue(Part& part, const char* hostTypeName,
                                                              TranslatorHost& item) {
  unsigned char image[16];
  // The image serves only to test whether the type can be encrypted; its bytes are not sent.
  if (randomNullImage(typeCode, image) == 0) {
    recordError(item, ERR_CONVERSION_FAILED_REASON, int(getIndex()), hostTypeName, sqlTypeName(),
                "The provided data type does not support Column Encryption");
    return VELQOR_NOT_OK;
  }
  // No cipher text: the NULL of VARBINARY, so equal NULLs compare as such.
  switch (part.addParameter(0x8D, 0, false, false)) {
    case Part::Opened:
      return VELQOR_OK;
    case Part::NoRoom:
      return VELQOR_BUFFER_FULL;
    default:
      recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hostTypeName, sqlTypeName());
      return VELQOR_NOT_OK;
  }
}

// Steps over the length prefix. A first byte below 246 is itself the length, 246 announces two
// length bytes and 247 four, so the data starts 1, 3 or 5 bytes in. From 248 on there is no data
// and the result is null. getEncryptedDataLength reads the same prefix and must stay in step.
const unsigned char* Translator::getEncryptedData(const unsigned char* value) const noexcept {
  if (value == nullptr || value[0] >= 248) return nullptr;
  return value + (value[0] < 246 ? 1 : value[0] == 246 ? 3 : 5);
}

std::size_t Translator::getEncryptedDataLength(const unsigned char* value) const noexcept {
  // 0 stands for a missing value as well as for an empty one. Only the null pointer from
  // getEncryptedData tells them apart.
  if (value == nullptr || value[0] >= 248) return 0;
  if (value[0] < 246) return value[0];
  // The low byte comes first: 2C 01 is 44 + 256, or 300.
  if (value[0] == 246) return std::size_t(value[1]) | std::size_t(value[2]) << 8;
  // Copied rather than read through a pointer, because the field directly after the prefix byte
  // need not be aligned.
  std::uint32_t n;
  std::memcpy(&n, value + 1, 4);
  return n;
}

// False has two meanings: without a recorded error the value is NULL or the column has no cipher,
// with one the decryption failed. The plaintext is emptied first, so nothing from an earlier value
// remains in it.
bool Translator::decryptData(const unsigned char* value, std::vector<unsigned char>& plaintext, TranslatorHost& item) {
  plaintext.clear();
  const unsigned char* data = getEncryptedData(value);
  if (data == nullptr || m_columnCipher == nullptr) return false;
  // Zeroed so that a cipher which gives no reason leaves an empty string, which selects the error
  // without a reason below.
  char why[512] = {};
  if (!m_columnCipher->decrypt(data, getEncryptedDataLength(value), plaintext, why, sizeof why)) {
    if (why[0] != '\0') {
      recordError(item, ERR_DECRYPTION_FAILED_REASON, int(getIndex()), why);
    } else {
      recordError(item, ERR_DECRYPTION_FAILED, int(getIndex()));
    }
    return false;
  }
  return true;
}

// Checks, in this order, that the length is known, that it is within the limit and that there is a
// buffer for it. After VELQOR_OK the data may be null only with length 0, so an empty value needs
// no buffer.
VELQOR_Retcode Translator::checkTextLength(TranslatorHost& item, bool known, const unsigned char* data,
                                           std::int64_t length, VELQOR_HostType hostType) {
  if (!known) {
    recordError(item, ERR_INVALID_LENGTH_INDICATOR, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  if (length < 0 || length > MaxValueLength) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return VELQOR_NOT_OK;
  }
  if (data == nullptr && length > 0) {
    recordError(item, ERR_CONVERSION_FAILED_NULL_BUFFER, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Encrypts a value, with a marker byte in front if asked, and completes it. On any other result,
// VELQOR_BUFFER_FULL included, the value is not completed.
VELQOR_Retcode Translator::addEncryptedValue(Part& part, TranslatorHost& item, const void* data, std::size_t length,
                                             bool marked) {
  VELQOR_Retcode rc;
  if (marked) {
    // Under randomized encryption a marker byte tells a value from NULL.
    String plaintext(item.getTranslatorAllocator());
    // The marker is part of the plaintext and is encrypted with it: a value of 5 bytes becomes 6,
    // the marker first. The copy is needed because the cipher takes one continuous buffer.
    plaintext.resize(length + 1);
    plaintext[0] = static_cast<char>(MARKER_NonNullValue);
    if (length != 0) {
      std::memcpy(&plaintext[1], data, length);
    }
    rc = encryptAndAddData(part, item, plaintext.data(), plaintext.size());
  } else {
    rc = encryptAndAddData(part, item, data, length);
  }
  if (rc == VELQOR_OK) {
    part.completeValue();
  }
  return rc;
}

// Passes on a text with only the byte count, so the encrypted column's value does not appear in
// the message. At most 44 of the 64 bytes are used, with a count of 20 digits.
void Translator::setEncryptedValueTooLargeError(TranslatorHost& item, std::size_t length) {
  char text[64];
  std::snprintf(text, sizeof text, "*** (encrypted, %llu bytes)", static_cast<unsigned long long>(length));
  setParameterSizeTooLargeError(String(text, item.getTranslatorAllocator()), item);
}

// --- range errors ---

namespace {

using Stream = mion::basic_ostringstream<char, mion::char_traits<char>>;

// "provided number of out range '<value>'"; for an encrypted column only the
// length of the value's text.
template <class T>
Translator::String rangeText(TranslatorHost& item, const T& value, bool masked) {
  Stream text(item.getTranslatorAllocator());
  text << "provided number of out range '";
  if (masked) {
    // The value is formatted into a stream of its own just to count its characters. A masked 70000
    // shows as "*** (encrypted, 5 characters)".
    Stream plain(item.getTranslatorAllocator());
    plain << value;
    text << "*** (encrypted, " << static_cast<unsigned long long>(plain.str().size()) << " characters)";
  } else {
    text << value;
  }
  text << "'";
  return text.str();
}

}  // namespace

// Each overload streams the number in its own type, so no value is converted before it is shown.
// The text is held in a local because recordError gets only a pointer into it.
#define QESA_OUT_OF_RANGE(T)                                                                                  \
  void Translator::setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, T value) {        \
    QESA_TRANSLATOR_FRAME(item, "Translator::setOutOfRangeError");                                            \
    const String text = rangeText(item, value, dataIsEncrypted());                                            \
    recordError(item, ERR_CONVERSION_FAILED_REASON, int(getIndex()), hosttype_tostr(hostType), sqlTypeName(), \
                text.c_str());                                                                                \
  }
QESA_OUT_OF_RANGE(long long)
QESA_OUT_OF_RANGE(unsigned long long)
QESA_OUT_OF_RANGE(double)
QESA_OUT_OF_RANGE(const char*)
QESA_OUT_OF_RANGE(const Decimal&)
#undef QESA_OUT_OF_RANGE

// --- host text as one CESU-8 string ---

bool Translator::createCESU8StringFromString(VELQOR_HostType hostType, const unsigned char* data, std::size_t length,
                                             String& result, TranslatorHost& item) {
  bool converted = false;
  // Emptied before the data is read, so the data must not point into `result`. A host type not
  // listed below leaves it empty and ends in the error.
  result.clear();
  switch (hostType) {
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_CESU8:
      // The 8-bit encodings are taken over byte for byte, so this path cannot refuse the text;
      // only the wide encodings can fail in their conversion.
      result.assign(reinterpret_cast<const char*>(data), length);
      converted = true;
      break;
    case VELQOR_HOSTTYPE_UCS2_BE:
      converted = toCESU8String<2>(data, length, result);
      break;
    case VELQOR_HOSTTYPE_UCS2_LE:
      converted = toCESU8String<3>(data, length, result);
      break;
    case VELQOR_HOSTTYPE_UCS4_BE:
      converted = toCESU8String<8>(data, length, result);
      break;
    case VELQOR_HOSTTYPE_UCS4_LE:
      converted = toCESU8String<9>(data, length, result);
      break;
    default:
      break;
  }
  if (!converted) {
    // Unconvertible wide text is refused, never sent as an empty string.
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(hostType), sqlTypeName());
  }
  return converted;
}

}  // namespace Conversion
}  // namespace VELQOR
