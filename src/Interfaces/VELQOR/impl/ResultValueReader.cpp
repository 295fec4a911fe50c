/*
 * Reads one column of the part's current row: the iterator finds the value where it lies, the
 * converter writes it to the host variable, and the caller's read offset then moves past what was
 * delivered, so a further call continues with the next piece.
 */
#include "Interfaces/VELQOR/impl/ResultValueReader.hpp"

#include "Interfaces/VELQOR/Conversion/impl/DataConversion.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

VELQOR_Retcode readAndConvertValue(HeapResultSetPart& part, unsigned column,
                                   Communication::Protocol::DataTypeCodeEnum typeCode, Conversion::DatabaseValue& value,
                                   std::int64_t& readOffset, VELQOR_HostType hostType, Conversion::HostValue& host,
                                   const Conversion::ConversionOptions& options, Error& error, Tracer* tracer) {
  bool protocolError = false;
  const unsigned char* data = part.iterator().getColumnData(int(column), protocolError);
  if (data == nullptr) {
    if (protocolError) {
      error.setRuntimeError(tracer, ERR_RESULTSET_PROTOCOL_ERROR);
      return VELQOR_NOT_OK;
    }
    // Null without a protocol error means a column out of range or a type code without a size
    // rule, not a NULL value.
    mion::throwNullPointer(__FILE__, __LINE__);
  }
  value.data = data;
  value.length = 0;
  // The fill prepares its options with the offset it reads at; only a
  // piecewise read needs its own copy.
  Conversion::ConversionOptions positioned;
  const Conversion::ConversionOptions* used = &options;
  if (options.readOffset != readOffset) {
    positioned = options;
    positioned.readOffset = readOffset;
    used = &positioned;
  }
  const VELQOR_Retcode rc =
      Conversion::DataConversion::convertDatabaseToHostValue(typeCode, value, hostType, host, *used);
  // Truncation counts as progress, since a piece was delivered. After other return codes the
  // offset stays put, and an offset of 0 is never advanced.
  if ((rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) && readOffset != 0) {
    readOffset +=
        Conversion::DataConversion::getHostValueDataLength(hostType, host, *used, rc == VELQOR_DATA_TRUNC, &value);
  }
  return rc;
}

}  // namespace VELQOR
