/*
 * Handles the reads that the header's inline functions hand over: a value that was not found, a
 * read at an offset of its own, and a column encrypted on the client side. The encrypted path
 * finds the bytes, decrypts them and then joins the offset path with the plaintext in place of the
 * received bytes. The caller owns value, host and readOffset, and they are updated in place.
 */
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"

#include "Interfaces/VELQOR/ColumnCiphers/Decrypter.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <cstring>

namespace VELQOR {

VELQOR_Retcode valueNotFound(bool protocolError, Error& error, Tracer* tracer) {
  if (protocolError) {
    error.setRuntimeError(tracer, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  // The call raises and does not come back, so no return follows. RowSet::readValue_ catches the
  // exception and reports ERR_NO_DATA_AT_COLUMN.
  mion::throwNullPointer(__FILE__, __LINE__);
}

VELQOR_Retcode convertPositioned(Communication::Protocol::DataTypeCodeEnum typeCode, Conversion::DatabaseValue& value,
                                 std::int64_t& readOffset, VELQOR_HostType hostType, Conversion::HostValue& host,
                                 const Conversion::ConversionOptions& options) {
  // The caller's options are const, so the offset goes into a copy.
  Conversion::ConversionOptions positioned = options;
  positioned.readOffset = readOffset;
  const VELQOR_Retcode rc =
      Conversion::DataConversion::convertDatabaseToHostValue(typeCode, value, hostType, host, positioned);
  // The offset advances only when data was delivered, whole or cut: from 1, a piece of length 100
  // moves it to 101. An offset of 0 marks a read that is not piecewise and stays 0.
  if ((rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) && readOffset != 0) {
    readOffset +=
        Conversion::DataConversion::getHostValueDataLength(hostType, host, positioned, rc == VELQOR_DATA_TRUNC, &value);
  }
  return rc;
}

VELQOR_Retcode readAndConvertEncryptedValue(HeapResultSetPart& part, unsigned column,
                                            Conversion::Translator& translator, Conversion::DatabaseValue& value,
                                            std::int64_t& readOffset, VELQOR_HostType hostType,
                                            Conversion::HostValue& host, const Conversion::ConversionOptions& options,
                                            Error& error, Tracer* tracer) {
  // The decryption's errors land in the caller's error object.
  struct ErrorSink : Conversion::TranslatorHost {
    // A reference, not a copy: the error count tested after decryption must include what was added
    // through this object.
    Error& error;
    explicit ErrorSink(Error& e) : error(e) {}
    mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::global_allocator(); }
    Conversion::TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
    void addClientError(ErrorCode, std::int32_t nativeCode, const char* sqlState,
                        const char* message) noexcept override {
      error.addSQLError(nativeCode, Communication::Protocol::ErrorLevelEnum::Error, 0, sqlState, message,
                        std::strlen(message), VELQOR_StringEncodingType::UTF8);
    }
  } item(error);
  bool protocolError = false;
  const unsigned char* data = part.iterator().getColumnData(int(column), protocolError);
  if (data == nullptr) {
    return valueNotFound(protocolError, error, tracer);
  }
  Decrypter decrypter(translator, data, options, item);
  if (decrypter.isNull()) {
    // A NULL ends the read successfully with the indicator at -1; the buffer and readOffset are
    // not touched.
    if (host.lengthIndicator != nullptr) *host.lengthIndicator = -1;
    return VELQOR_OK;
  }
  std::size_t length = 0;
  const unsigned char* plain = decrypter.getData(length);
  if (plain == nullptr) {
    // decryptData has recorded why; a plaintext of the wrong size has not.
    if (error.getErrorCount() == 0) error.setRuntimeError(tracer, ERR_DECRYPTION_FAILED, int(column));
    return VELQOR_NOT_OK;
  }
  Conversion::ConversionOptions plainOptions = options;
  // The plaintext comes without a length prefix, so its length is passed in value.length. With the
  // flag left on, the first data bytes would be taken for a length.
  plainOptions.valueHasLengthPrefix = false;
  value.data = plain;
  value.length = static_cast<std::uint32_t>(length);
  return convertPositioned(static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode), value,
                           readOffset, hostType, host, plainOptions);
}

}  // namespace VELQOR
