/*
 * Serves table streams by checking the application's descriptor, copying its table description
 * into the parameters part and then relaying each stream request to a callback. The read callback
 * fills a STREAM DATA part for the server, and the write callback receives the rows of such a
 * part. Both request methods take the descriptor afresh from the binding, so the only state kept
 * from the description step is the row size. Structures bound as UCS-2 skip text handling and go
 * through the binary path of the base class.
 */
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Copies the field out because the record is a bare pointer with no promised alignment, so a
// direct typed read could be misaligned. The offset is not checked: it must lie inside the header.
template <class T>
T fieldAt(const void* record, unsigned offset) noexcept {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

// The descriptor a binding points to; bound by address, through one more pointer.
const TARQStreamDescriptor* descriptorOf(const Parameter& binding) noexcept {
  return reinterpret_cast<const TARQStreamDescriptor*>(binding.dataAt(0, 0));
}

// The callback gets the mask without its length, so a null pointer is its only sign that no mask
// applies. The cast is needed because the callback types take a plain void pointer.
void* maskOf(const TARQStreamHandle& stream) noexcept {
  return stream.maskLength != 0 ? const_cast<unsigned char*>(stream.mask) : nullptr;
}

// The caller's text for unknown codes ends in an open parenthesis that the default case closes:
// status 7 with "UNKNOWN ERROR(" gives "UNKNOWN ERROR(7)".
void traceStatus(ostream& os, std::int32_t status, const char* unknown) {
  os << "CALLBACK RETURNED: ";
  switch (status) {
    case 0:
      os << "OK";
      break;
    case 100:
      os << "NO MORE DATA";
      break;
    case -2:
      os << "ERROR";
      break;
    default:
      os << unknown << status << ")";
      break;
  }
  os << "\n";
}

}  // namespace

TARQStreamTranslator::TARQStreamTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                           const ParameterMetaDataView& metadata, TranslatorHost& item)
    : Translator(index, outputIndex, metadata, item) {}

TARQStreamTranslator::~TARQStreamTranslator() = default;

// The length indicator and buffer length are ignored, since the description's own column count
// gives its size.
VELQOR_Retcode TARQStreamTranslator::translateTARQStreamInput(Part& part, TranslatorHost& item, void* data,
                                                              std::int64_t*, std::int64_t) {
  QESA_TRANSLATOR_FRAME(item, "TARQStreamTranslator::translateTARQStreamInput");
  // Only this failure clears the row size, after which getAlignedStreamRowSize answers 8; the two
  // checks below leave an earlier size in place.
  if (data == nullptr) {
    recordError(item, ERR_STREAM_HANDLE_NULL, int(getIndex()));
    m_streamRowSize = 0;
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto* descriptor = static_cast<const TARQStreamDescriptor*>(data);
  if (descriptor->streamParameter == nullptr) {
    recordError(item, ERR_STREAM_PARAMETER_NULL, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // One callback is enough here. Which one is needed depends on the direction, so putTARQStream
  // and getTARQStream each test their own.
  if (descriptor->readProc == nullptr && descriptor->writeProc == nullptr) {
    recordError(item, ERR_STREAM_NO_CALLBACK, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  using Layout = TARQStreamParameterLayout;
  // Set before room is sought in the part, so the row size is known even when the call ends with
  // VELQOR_BUFFER_FULL.
  m_streamRowSize = fieldAt<std::uint16_t>(descriptor->streamParameter, Layout::RowSize);
  const std::uint32_t columns = fieldAt<std::uint16_t>(descriptor->streamParameter, Layout::ColumnCount);
  // Three columns give 20 + 8 * 3 = 44 bytes. The largest 16-bit count, 65535, gives 524300, so
  // the sum cannot overflow. The application must supply that many readable bytes, as they are
  // copied in one go below.
  const std::uint32_t length = Layout::HeaderSize + Layout::ColumnSize * columns;
  switch (part.addParameter(static_cast<unsigned char>(48), length, false)) {
    case Part::Opened:
      std::memcpy(part.openValueData(), descriptor->streamParameter, length);
      part.completeValue();
      return trace_return_1(VELQOR_OK, frame);
    // A full part is reported by the return code alone, with no error recorded, unlike the default
    // case.
    case Part::NoRoom:
      return trace_return_1(VELQOR_BUFFER_FULL, frame);
    default:
      recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), "TARQ STREAM", sqlTypeName());
      return trace_return_1(VELQOR_NOT_OK, frame);
  }
}

VELQOR_Retcode TARQStreamTranslator::putTARQStream(Communication::Protocol::StreamDataPart& part,
                                                   const Parameter& binding, TranslatorHost& item,
                                                   const TARQStreamHandle& stream, unsigned long reserved) {
  QESA_TRANSLATOR_FRAME(item, "TARQStreamTranslator::putTARQStream");
  if (ostream* os = statementDebugTrace(item.getTranslatorTracer())) {
    *os << "reserved_size"
        << "=" << reserved << "\n";
  }
  const TARQStreamDescriptor* descriptor = descriptorOf(binding);
  if (descriptor == nullptr || descriptor->readProc == nullptr) {
    recordError(item, ERR_STREAM_NOT_INPUT, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A reserve above the free room leaves the callback no room at all, never a negative size.
  const unsigned long free = part.getFreeBytes();
  // With 1000 bytes free and 200 reserved the callback may write 800; with 1200 reserved it gets
  // 0. Comparing first matters because the unsigned subtraction would wrap.
  const std::int32_t available = reserved >= free ? 0 : std::int32_t(free - reserved);
  std::int32_t written = 0;
  // Goes in as the number of rows requested and comes back as the number the callback delivered.
  std::int32_t rows = stream.requestedRows;
  const std::int32_t status = descriptor->readProc(descriptor->streamParameter, part.getWriteData(), available,
                                                   &written, &rows, maskOf(stream));
  if (ostream* os = statementSqlTrace(item.getTranslatorTracer(), 4)) {
    *os << "STREAM LENGTH: " << written << "\nSTREAM ROWS: " << rows << "\n";
    traceStatus(*os, status, "UNKNOWN ERROR(");
  }
  // Tested ahead of the status, so a length outside 0 to available is reported as an overflow
  // whatever the callback answered, and setLength never receives it. This error names the table id
  // from the description, not the parameter index.
  if (written > available || written < 0) {
    const std::int32_t tableId = fieldAt<std::int32_t>(descriptor->streamParameter, TARQStreamParameterLayout::TableId);
    recordError(item, ERR_STREAM_CALLBACK_OVERFLOW, int(tableId), int(available), int(written));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // No more data is still a success: the part is marked as the last one, and the rows written in
  // this same call are sent with it.
  if (status == 100) {
    part.setAttributes(Communication::Protocol::PartAttributesEnum::LastPacket);
  } else if (status != 0) {
    recordError(item, ERR_STREAM_READ_ERROR, int(getIndex()), int(status));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  part.setArgumentCount(rows, 32766);
  part.setLength(written);
  return trace_return_1(VELQOR_OK, frame);
}

VELQOR_Retcode TARQStreamTranslator::getTARQStream(Communication::Protocol::StreamDataPart& part,
                                                   const Parameter& binding, TranslatorHost& item,
                                                   const TARQStreamHandle& stream, int& status) {
  QESA_TRANSLATOR_FRAME(item, "TARQStreamTranslator::getTARQStream");
  const TARQStreamDescriptor* descriptor = descriptorOf(binding);
  if (descriptor == nullptr || descriptor->writeProc == nullptr) {
    recordError(item, ERR_STREAM_NOT_OUTPUT, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::int32_t rows = part.getArgumentCount();
  const std::int32_t length = part.getBufferLength();
  // An empty part yields a null data pointer, which the callback can still receive, for example
  // with a reset.
  void* data = part.isEmpty() ? nullptr : const_cast<unsigned char*>(part.getReadData());
  ostream* os = statementSqlTrace(item.getTranslatorTracer(), 4);
  if (os != nullptr) *os << "STREAM ROWS   : " << rows << "\nSTREAM LENGTH : " << length << "\n";
  // Reset (-2) is the one count below 1 that reaches the callback. A count of 0 or -1 ends the
  // stream here with status 100 and a successful return.
  if (rows <= 0 && rows != TARQStreamHandle::Reset) {
    if (os != nullptr) *os << "NO CALL TO WRITE PROC: (NO MORE DATA)\n";
    status = 100;
    return trace_return_1(VELQOR_OK, frame);
  }
  // The answer is stored in the caller's status before it is judged, so it is available on failure
  // too. Any value but 0 is an error here, 100 included, unlike on the read side.
  status = descriptor->writeProc(descriptor->streamParameter, data, rows, length, maskOf(stream));
  if (os != nullptr) traceStatus(*os, status, "UNKNOWN RESULT(");
  if (status != 0) {
    recordError(item, ERR_STREAM_WRITE_ERROR, int(getIndex()));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(VELQOR_OK, frame);
}

TARQStructTranslator::TARQStructTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                           const ParameterMetaDataView& metadata, TranslatorHost& item)
    : BinaryTranslator(index, outputIndex, metadata, item) {}

TARQStructTranslator::~TARQStructTranslator() = default;

// A structure's UCS-2 buffer is its bytes, not hexadecimal text.
VELQOR_Retcode TARQStructTranslator::translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                          std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                          bool) {
  // The terminate flag is dropped, so only the length indicator and the buffer length are passed
  // on to size the value.
  QESA_TRANSLATOR_FRAME(item, "TARQStructTranslator::translateUCS2BEInput");
  return trace_return_1(translateBinaryInput(part, item, data, lengthIndicator, bufferLength), frame);
}

// Both byte orders end in the same call, because the bytes are not interpreted as characters and
// are not swapped.
VELQOR_Retcode TARQStructTranslator::translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                          std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                          bool) {
  QESA_TRANSLATOR_FRAME(item, "TARQStructTranslator::translateUCS2LEInput");
  return trace_return_1(translateBinaryInput(part, item, data, lengthIndicator, bufferLength), frame);
}

}  // namespace Conversion
}  // namespace VELQOR
