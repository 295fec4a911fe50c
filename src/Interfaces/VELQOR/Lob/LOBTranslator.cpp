/*
 * Moves LOB values between the application's bound buffers or handles and the columns and
 * parameters of a statement. For output, createReadLOB makes a reader from the column's value; the
 * append output methods stream from it, while the LOB output methods turn it into a handle for
 * later reading. For input, the translate methods accept the binding without writing anything,
 * createWriteLOB then puts a descriptor into the part and returns a writer, and the append input
 * methods hand that writer further pieces. Readers and writers live in memory of the item's
 * translator allocator.
 */
#include "Interfaces/VELQOR/Lob/LOBTranslator.hpp"

#include <new>

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Lob/LOBHost.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOB.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOBCopy.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace Conversion {

namespace UC = support::UC;

namespace {
// The READLOB length cap of the default packet size; the read host sets the
// connection's own when it takes the reader.
constexpr std::uint32_t DefaultMaxRequest = 1048576 - 1024;
}  // namespace

LOBTranslator::LOBTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::LOBTranslator(ResultSetMetaData)");
}

LOBTranslator::LOBTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                             TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::LOBTranslator(ParameterMetaData)");
}

// The NULL mark is a bit in the second byte of the value. A missing value (null pointer) does not
// count as NULL here; createReadLOBAt reports it as an error before it asks.
bool LOBTranslator::isNull(const unsigned char* value, TranslatorHost&) {
  return value != nullptr && (value[1] & ReadLOB::OptionNull) != 0;
}

ReadLOB* LOBTranslator::createReadLOB(ResultDataIterator& row, TranslatorHost& item, std::int64_t rowNumber,
                                      std::int64_t, std::int64_t) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::createReadLOB");
  return createReadLOBAt(row, int(getIndex()), item, rowNumber);
}

// Reads the value from dataColumn but gives the reader, and any error, the translator's own index.
// The two may differ; createReadLOB passes the same column for both.
ReadLOB* LOBTranslator::createReadLOBAt(ResultDataIterator& row, int dataColumn, TranslatorHost& item,
                                        std::int64_t rowNumber) {
  bool protocolError = false;
  const unsigned char* value = row.getColumnData(dataColumn, protocolError);
  if (value == nullptr) {
    // A null pointer has two causes, told apart by protocolError: a malformed result set, or no
    // data at this column.
    recordLOBError(item, protocolError ? ERR_RESULTSET_PROTOCOL_ERROR : ERR_NO_DATA_AT_COLUMN, int(getIndex()));
    return nullptr;
  }
  // A NULL value also returns null but records no error, so a caller must look at the item's error
  // to tell NULL from failure.
  if (isNull(value, item)) return nullptr;
  mion::allocator& allocator = item.getTranslatorAllocator();
  void* memory = nullptr;
  try {
    memory = allocator.allocate(sizeof(ReadLOB));
    // Built in place: whoever receives the reader must run its destructor and return the memory to
    // the translator allocator, not use delete.
    return new (memory)
        ReadLOB(std::int32_t(getIndex()), rowNumber, typeCode, value, 0, DefaultMaxRequest, allocator, item);
  } catch (const mion::bad_alloc&) {
    allocator.deallocate(memory);
    item.addMemoryAllocationFailed();
    return nullptr;
  }
}

VELQOR_Retcode LOBTranslator::appendBinaryOutput(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                                 std::int64_t* lengthIndicator, TranslatorHost& item,
                                                 std::int64_t& dataOffset, std::int64_t&, ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendBinaryOutput");
  // An NCLOB counts characters, which a byte buffer cannot follow.
  if (lob == nullptr || lob->getKind() == ReadLOB::CharacterCESU8) {
    // Also taken when there is no reader. The refusal comes before any transfer, so buffer and
    // dataOffset stay as they were.
    return trace_return_1(refuseConversion(item, VELQOR_HOSTTYPE_BINARY), frame);
  }
  return trace_return_1(lob->transferBinaryStream(buffer, bufferLength, lengthIndicator, dataOffset, item), frame);
}

// Common end of the character outputs, which differ in the encoding and flags they pass. hostType
// does not influence the transfer; it only names the target type in a refusal.
VELQOR_Retcode LOBTranslator::characterOutput(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                              std::int64_t& dataOffset, int encoding, bool terminate, bool sevenBit,
                                              VELQOR_HostType hostType, TranslatorHost& item, ReadLOB* lob) {
  // Binary data has no character encoding to convert from, so a BLOB reader is refused for every
  // text target.
  if (lob == nullptr || lob->getKind() == ReadLOB::Binary || lob->getKind() == ReadLOB::NoKind) {
    return refuseConversion(item, hostType);
  }
  return lob->transferStream(buffer, bufferLength, lengthIndicator, dataOffset, encoding, terminate, sevenBit, item);
}

VELQOR_Retcode LOBTranslator::appendAsciiOutput(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                                std::int64_t* lengthIndicator, bool terminate, bool sevenBit,
                                                TranslatorHost& item, std::int64_t& dataOffset, std::int64_t&,
                                                ReadLOB* lob, unsigned int*) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendAsciiOutput");
  // Both ASCII forms use the same encoding; sevenBit is passed on to the transfer and also picks
  // the host type named in a refusal.
  return trace_return_1(
      characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, UC::ascii, terminate, sevenBit,
                      sevenBit ? VELQOR_HOSTTYPE_ASCII_7BIT : VELQOR_HOSTTYPE_ASCII, item, lob),
      frame);
}

VELQOR_Retcode LOBTranslator::appendUTF8Output(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                               std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                               std::int64_t& dataOffset, std::int64_t&, ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendUTF8Output");
  return trace_return_1(characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, UC::utf8, terminate, false,
                                        VELQOR_HOSTTYPE_UTF8, item, lob),
                        frame);
}

VELQOR_Retcode LOBTranslator::appendCESU8Output(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                                std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                                std::int64_t& dataOffset, std::int64_t&, ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendCESU8Output");
  // CESU-8 needs its own encoding because it differs from UTF-8 beyond U+FFFF: U+1F600 takes 4
  // bytes in UTF-8 but 6 in CESU-8, as two surrogates of 3 bytes each.
  return trace_return_1(characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, UC::cesu8, terminate, false,
                                        VELQOR_HOSTTYPE_CESU8, item, lob),
                        frame);
}

VELQOR_Retcode LOBTranslator::appendUCS4LEOutput(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                                 std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                                 std::int64_t& dataOffset, std::int64_t&, ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendUCS4LEOutput");
  // The swapped constant is the little-endian one; appendUCS4BEOutput uses the plain one.
  return trace_return_1(characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, UC::ucs4_swapped, terminate,
                                        false, VELQOR_HOSTTYPE_UCS4_LE, item, lob),
                        frame);
}

VELQOR_Retcode LOBTranslator::appendUCS4BEOutput(const unsigned char*, char* buffer, std::int64_t bufferLength,
                                                 std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                                 std::int64_t& dataOffset, std::int64_t&, ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendUCS4BEOutput");
  return trace_return_1(characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, UC::ucs4, terminate, false,
                                        VELQOR_HOSTTYPE_UCS4_BE, item, lob),
                        frame);
}

VELQOR_Retcode LOBTranslator::appendUCS2Output(const unsigned char*, char* buffer, bool littleEndian,
                                               std::int64_t bufferLength, std::int64_t* lengthIndicator, bool terminate,
                                               TranslatorHost& item, std::int64_t& dataOffset, std::int64_t&,
                                               ReadLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::appendUCS2Output");
  // littleEndian picks both the encoding and the host type, and the two choices must stay in step,
  // or a refusal would name the wrong type.
  return trace_return_1(
      characterOutput(buffer, bufferLength, lengthIndicator, dataOffset, littleEndian ? UC::ucs2_swapped : UC::ucs2,
                      terminate, false, littleEndian ? VELQOR_HOSTTYPE_UCS2_LE : VELQOR_HOSTTYPE_UCS2_BE, item, lob),
      frame);
}

VELQOR_Retcode LOBTranslator::handleOutput(LOBData& lob, std::int64_t* lengthIndicator, TranslatorHost& item,
                                           ReadLOB* reader, VELQOR_HostType hostType) {
  // The handle is made in a separate method so that every outcome passes the trace below. After a
  // refusal it prints *** NULL ***, because makeHandle empties the record first.
  const VELQOR_Retcode rc = makeHandle(lob, lengthIndicator, item, reader, hostType);
  if (ostream* os = statementDebugTrace(item.getTranslatorTracer())) *os << "lob=" << TraceLOBData{lob.lob} << "\n";
  return rc;
}

VELQOR_Retcode LOBTranslator::makeHandle(LOBData& lob, std::int64_t* lengthIndicator, TranslatorHost& item,
                                         ReadLOB* reader, VELQOR_HostType hostType) {
  // Cleared before any check, so a failed call leaves no old handle in the application's record.
  lob.lob = nullptr;
  LOBReadHost* host = item.getLOBOutputHost();
  LOBHost* handles = host != nullptr ? host->getHandleSet() : nullptr;
  // Three things can be missing: the reader, a host for LOB output, or the host's handle set. Each
  // is answered as an unsupported conversion to the bound host type.
  if (reader == nullptr || handles == nullptr) return refuseConversion(item, hostType);
  // The handle reads through the host's reader of the same column and row.
  ConnectionItem& owner = host->getLOBItem();
  // The handle copies column, row and locator, so it does not depend on this reader afterwards. It
  // does keep a reference to the host, which must outlive it, and the host's handle set becomes
  // its owner.
  LOB* made = handles->makeLOB(reader->getColumn(), reader->getRow(), hostType, reader->getLocator(), *host,
                               owner.getAllocator());
  // makeLOB reports exhausted memory by null instead of throwing. The error goes to the item that
  // would have owned the handle, which need not be the item passed in.
  if (made == nullptr) {
    owner.m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // The record is filled only now, with the handle and its owning item together.
  lob = LOBData{made, &owner};
  // The indicator gets 0, not the length of the LOB; the application asks the handle for that with
  // getLength.
  if (lengthIndicator != nullptr) *lengthIndicator = 0;
  return VELQOR_OK;
}

void LOBTranslator::traceReadData(const unsigned char*, TranslatorHost& item) {
  if (ostream* os = statementSqlTrace(item.getTranslatorTracer(), 2)) *os << "SOURCE DATA: ***NOT IMPLEMENTED***\n";
}

VELQOR_Retcode LOBTranslator::translateBinaryLOBOutput(const unsigned char*, LOBData& lob,
                                                       std::int64_t* lengthIndicator, TranslatorHost& item,
                                                       std::int64_t, ReadLOB* reader) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::translateBinaryLOBOutput");
  // The host type is stored in the handle and later decides the form of its data: BLOB (22) is
  // read as BINARY (1).
  return trace_return_1(handleOutput(lob, lengthIndicator, item, reader, VELQOR_HOSTTYPE_BLOB), frame);
}

VELQOR_Retcode LOBTranslator::translateAsciiLOBOutput(const unsigned char*, LOBData& lob, std::int64_t* lengthIndicator,
                                                      TranslatorHost& item, std::int64_t, ReadLOB* reader) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::translateAsciiLOBOutput");
  return trace_return_1(handleOutput(lob, lengthIndicator, item, reader, VELQOR_HOSTTYPE_ASCII_CLOB), frame);
}

VELQOR_Retcode LOBTranslator::translateUCS2LOBOutput(const unsigned char*, LOBData& lob, bool littleEndian,
                                                     std::int64_t* lengthIndicator, TranslatorHost& item, std::int64_t,
                                                     ReadLOB* reader) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::translateUCS2LOBOutput");
  // The byte order chosen here lasts as long as the handle: UCS2_CLOB_LE makes its later pieces
  // and search patterns UCS2_LE.
  return trace_return_1(handleOutput(lob, lengthIndicator, item, reader,
                                     littleEndian ? VELQOR_HOSTTYPE_UCS2_CLOB_LE : VELQOR_HOSTTYPE_UCS2_CLOB_BE),
                        frame);
}

VELQOR_Retcode LOBTranslator::translateUTF8LOBOutput(const unsigned char*, LOBData& lob, std::int64_t* lengthIndicator,
                                                     TranslatorHost& item, std::int64_t, ReadLOB* reader) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::translateUTF8LOBOutput");
  return trace_return_1(handleOutput(lob, lengthIndicator, item, reader, VELQOR_HOSTTYPE_UTF8_CLOB), frame);
}

VELQOR_Retcode LOBTranslator::translateBinaryInput(Part&, TranslatorHost&, const unsigned char*, std::int64_t*,
                                                   std::int64_t) {
  // Nothing is put into the part here. The data goes in through the writer that createWriteLOB
  // makes from the same binding.
  return VELQOR_OK;
}

VELQOR_Retcode LOBTranslator::translateAsciiInput(Part&, TranslatorHost&, const unsigned char*, std::int64_t*,
                                                  std::int64_t, bool, bool) {
  return VELQOR_OK;
}

// Defines the text inputs that share one signature. Binary has no flag at the end and ASCII has
// two, so those are written out above.
#define QESA_LOB_TEXT_INPUT(Name)                                                                                   \
  VELQOR_Retcode LOBTranslator::translate##Name##Input(Part&, TranslatorHost&, const unsigned char*, std::int64_t*, \
                                                       std::int64_t, bool) {                                        \
    return VELQOR_OK;                                                                                               \
  }
QESA_LOB_TEXT_INPUT(UCS2BE)
QESA_LOB_TEXT_INPUT(UCS2LE)
QESA_LOB_TEXT_INPUT(UCS4LE)
QESA_LOB_TEXT_INPUT(UCS4BE)
QESA_LOB_TEXT_INPUT(UTF8)
QESA_LOB_TEXT_INPUT(CESU8)
#undef QESA_LOB_TEXT_INPUT

VELQOR_Retcode LOBTranslator::translateLOBInput(TranslatorHost&, std::int64_t*) const {
  // A copy of another LOB (indicator -8) or a new LOB written through a handle
  // after the execute: the writer made next carries either.
  return VELQOR_OK;
}

// Defines the inputs for bound LOB handles. They leave the part and the record untouched and share
// translateLOBInput, so a change there affects all five.
#define QESA_LOB_HANDLE_INPUT(Name)                                                                      \
  VELQOR_Retcode LOBTranslator::translate##Name##LOBInput(Part&, TranslatorHost& item, LOBData&,         \
                                                          std::int64_t* lengthIndicator, std::int64_t) { \
    return translateLOBInput(item, lengthIndicator);                                                     \
  }
// These five match the LOB host types that LOB::getDataHostType knows; a new one needs an entry in
// both places.
QESA_LOB_HANDLE_INPUT(Binary)
QESA_LOB_HANDLE_INPUT(Ascii)
QESA_LOB_HANDLE_INPUT(UCS2BE)
QESA_LOB_HANDLE_INPUT(UCS2LE)
QESA_LOB_HANDLE_INPUT(UTF8)
#undef QESA_LOB_HANDLE_INPUT

VELQOR_Retcode LOBTranslator::pieceToWriter(TranslatorHost& item, const unsigned char* data,
                                            std::int64_t* lengthIndicator, WriteLOB* lob) const {
  // A piece can only follow a createWriteLOB that returned a writer. Without one the call fails
  // with an error that names no column.
  if (lob == nullptr) {
    recordLOBError(item, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  // Only data and indicator are passed. The writer got its host type when it was made, so the
  // append method chosen does not affect the encoding.
  return lob->setPiece(data, lengthIndicator, item);
}

VELQOR_Retcode LOBTranslator::appendBinaryInput(WriteLOBPart&, TranslatorHost& item, const unsigned char* data,
                                                std::int64_t* lengthIndicator, std::int64_t, std::int64_t&,
                                                WriteLOB* lob) {
  return pieceToWriter(item, data, lengthIndicator, lob);
}
VELQOR_Retcode LOBTranslator::appendAsciiInput(WriteLOBPart&, TranslatorHost& item, const unsigned char* data,
                                               std::int64_t* lengthIndicator, std::int64_t, bool, bool, std::int64_t&,
                                               WriteLOB* lob) {
  return pieceToWriter(item, data, lengthIndicator, lob);
}
// Defines the text forms of a further piece. The flag and the offset are accepted for the common
// signature but not used.
#define QESA_LOB_WRITELOB_TEXT_INPUT(Name)                                                                            \
  VELQOR_Retcode LOBTranslator::append##Name##Input(WriteLOBPart&, TranslatorHost& item, const unsigned char* data,   \
                                                    std::int64_t* lengthIndicator, std::int64_t, bool, std::int64_t&, \
                                                    WriteLOB* lob) {                                                  \
    return pieceToWriter(item, data, lengthIndicator, lob);                                                           \
  }
QESA_LOB_WRITELOB_TEXT_INPUT(UCS2BE)
QESA_LOB_WRITELOB_TEXT_INPUT(UCS2LE)
QESA_LOB_WRITELOB_TEXT_INPUT(UTF8)
QESA_LOB_WRITELOB_TEXT_INPUT(CESU8)
#undef QESA_LOB_WRITELOB_TEXT_INPUT

unsigned char LOBTranslator::writerTypeCode(VELQOR_HostType hostType) const noexcept {
  // The type code for the writer follows the column type where that settles it; only the default
  // case looks at what the application bound.
  switch (typeCode) {
    case 25:
    case 26:
    case 27:
      return typeCode;
    // These three column types are written under code 26, whatever the host type.
    case 32:
    case 51:
    case 53:
      return 26;
    default: {
      const int h = int(hostType);
      // For other column types a binary host type gives 27 and the rest give 25. BLOB (22) leads
      // to 27, an ASCII CLOB (23) or UTF8 (4) to 25. Values below 2 or above 42 count as binary,
      // so an unset host type (0) also gives 27.
      const bool binary = h == 1 || h == 3 || h == 19 || h == 22 || h == 27 || h == 33 || h < 2 || h > 42;
      return binary ? 27 : 25;
    }
  }
}

// Returns a writer only if there is data left to write. Null means that the part was full (full is
// true), that the value was NULL, or that the call failed; in the last two cases full is false.
WriteLOB* LOBTranslator::createWriteLOB(Part& part, const Parameter& binding, TranslatorHost& item, std::int64_t row,
                                        std::uint64_t rowSize, bool& full, bool isLastRowLob) {
  QESA_TRANSLATOR_FRAME(item, "LOBTranslator::createWriteLOB");
  // Set first, so that an early return is not taken for a full part.
  full = false;
  mion::allocator& allocator = item.getTranslatorAllocator();
  void* memory = nullptr;
  WriteLOB* writer = nullptr;
  try {
    // The class is chosen only after the allocation, so the block is made large enough for either
    // one.
    memory = allocator.allocate(sizeof(WriteLOBCopy) > sizeof(WriteLOB) ? sizeof(WriteLOBCopy) : sizeof(WriteLOB));
  } catch (const mion::bad_alloc&) {
    recordLOBError(item, ERR_LOB_WRITE_FAILED, int(getIndex()));
    return nullptr;
  }
  constexpr std::int64_t LOBCopy = -8;
  const VELQOR_HostType hostType = binding.getHostType();
  // May be null when the application bound no indicator; the value is then an ordinary one.
  const std::int64_t* indicator = binding.indicatorAt(row, rowSize);
  // All three conditions are needed, because the copy reads the bound data as a LOBData record.
  // Host type 22 with indicator -8 is a copy; host type 4 with -8 is not, since its buffer holds
  // text and no handle.
  if (LOB::getDataHostType(hostType) != VELQOR_HOSTTYPE_NOT_SET && indicator != nullptr && *indicator == LOBCopy) {
    // A copy: its source is the handle in the bound record.
    writer = new (memory)
        WriteLOBCopy(getIndex(), row + 1, writerTypeCode(hostType), hostType,
                     reinterpret_cast<const LOBData*>(binding.dataAt(row, rowSize)), allocator, item, isLastRowLob);
  } else {
    // Rows are counted from 0 in the binding but from 1 in the writer, so row 0 is written as row
    // 1.
    writer = new (memory) WriteLOB(getIndex(), row + 1, writerTypeCode(hostType), hostType,
                                   binding.dataAt(row, rowSize), binding.getBufferLength(),
                                   binding.indicatorAt(row, rowSize), binding.isTerminate(), item, isLastRowLob);
  }
  // The descriptor goes into the part before the caller sees the writer, and the result decides
  // whether the writer is kept.
  const VELQOR_Retcode rc = writer->putExecuteDescriptor(part, item);
  // A NULL value went in as the NULL type code: nothing to write.
  if (rc == VELQOR_OK && !writer->isNull()) return writer;
  // Only a full part is reported this way, so the caller can repeat the row with a new part. This
  // writer is destroyed in any case, and the repeat builds another one.
  full = rc == VELQOR_BUFFER_FULL;
  // The writer was built in place, so its destructor is called by hand before the memory goes
  // back.
  writer->~WriteLOB();
  allocator.deallocate(memory);
  return nullptr;
}

}  // namespace Conversion
}  // namespace VELQOR
