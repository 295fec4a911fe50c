// Finds one value of the current row of held result data and converts it
// into an application buffer, straight from where it lies in the data. A
// converter's OutputConversionException passes through to the caller.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

// The rare ends of readAndConvertValue, out of line: error 59 after a
// protocol error, else mion::null_pointer raised.
VELQOR_Retcode valueNotFound(bool protocolError, Error& error, Tracer* tracer);
// The conversion with the options' start offset set to readOffset.
VELQOR_Retcode convertPositioned(Communication::Protocol::DataTypeCodeEnum typeCode, Conversion::DatabaseValue& value,
                                 std::int64_t& readOffset, VELQOR_HostType hostType, Conversion::HostValue& host,
                                 const Conversion::ConversionOptions& options);

// Converts the value of the 1-based column position of the part's current
// row. readOffset, when not 0, is the 1-based position of a piecewise read
// and advances by what was delivered. Error 59 into error for a row whose
// data ends early; a column that has no value raises mion::null_pointer.
// Inline: the row-set fill calls it for every value.
inline VELQOR_Retcode readAndConvertValue(HeapResultSetPart& part, unsigned column,
                                          Communication::Protocol::DataTypeCodeEnum typeCode,
                                          Conversion::DatabaseValue& value, std::int64_t& readOffset,
                                          VELQOR_HostType hostType, Conversion::HostValue& host,
                                          const Conversion::ConversionOptions& options, Error& error, Tracer* tracer) {
  bool protocolError = false;
  const unsigned char* data = part.iterator().getColumnData(int(column), protocolError);
  if (data == nullptr) {
    return valueNotFound(protocolError, error, tracer);
  }
  value.data = data;
  value.length = 0;
  // The fill prepares its options with the offset it reads at; only a
  // piecewise read needs its own copy.
  if (options.readOffset != readOffset) {
    return convertPositioned(typeCode, value, readOffset, hostType, host, options);
  }
  const VELQOR_Retcode rc =
      Conversion::DataConversion::convertDatabaseToHostValue(typeCode, value, hostType, host, options);
  if ((rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) && readOffset != 0) {
    readOffset +=
        Conversion::DataConversion::getHostValueDataLength(hostType, host, options, rc == VELQOR_DATA_TRUNC, &value);
  }
  return rc;
}

// The same for a column encrypted on the client side: the value is decrypted
// first and converted without its length prefix. Decryption failures go into error.
VELQOR_Retcode readAndConvertEncryptedValue(HeapResultSetPart& part, unsigned column,
                                            Conversion::Translator& translator, Conversion::DatabaseValue& value,
                                            std::int64_t& readOffset, VELQOR_HostType hostType,
                                            Conversion::HostValue& host, const Conversion::ConversionOptions& options,
                                            Error& error, Tracer* tracer);

// The same for a whole-value read with the converter of the column's type
// and host type chosen beforehand (DataConversion::findConverter).
inline VELQOR_Retcode readAndConvertValue(HeapResultSetPart& part, unsigned column,
                                          Conversion::DataConversion::Converter converter,
                                          Conversion::DatabaseValue& value, Conversion::HostValue& host,
                                          const Conversion::ConversionOptions& options, Error& error, Tracer* tracer) {
  bool protocolError = false;
  const unsigned char* data = part.iterator().getColumnData(int(column), protocolError);
  if (data == nullptr) {
    return valueNotFound(protocolError, error, tracer);
  }
  value.data = data;
  value.length = 0;
  return converter(value, host, options);
}

}  // namespace VELQOR
