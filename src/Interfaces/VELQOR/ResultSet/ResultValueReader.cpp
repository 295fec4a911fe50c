#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"

#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

VELQOR_Retcode valueNotFound(bool protocolError, Error& error, Tracer* tracer) {
  if (protocolError) {
    error.setRuntimeError(tracer, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  mion::throwNullPointer(__FILE__, __LINE__);
}

VELQOR_Retcode convertPositioned(Communication::Protocol::DataTypeCodeEnum typeCode, Conversion::DatabaseValue& value,
                                 std::int64_t& readOffset, VELQOR_HostType hostType, Conversion::HostValue& host,
                                 const Conversion::ConversionOptions& options) {
  Conversion::ConversionOptions positioned = options;
  positioned.readOffset = readOffset;
  const VELQOR_Retcode rc =
      Conversion::DataConversion::convertDatabaseToHostValue(typeCode, value, hostType, host, positioned);
  if ((rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) && readOffset != 0) {
    readOffset +=
        Conversion::DataConversion::getHostValueDataLength(hostType, host, positioned, rc == VELQOR_DATA_TRUNC, &value);
  }
  return rc;
}

}  // namespace VELQOR
