// Finds one value of the current row of held result data and converts it
// into an application buffer, straight from where it lies in the data. A
// converter's OutputConversionException passes through to the caller.
// Client-side decryption of protected columns is not part of this build.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/impl/ConversionTypes.hpp"
#include "Interfaces/VELQOR/impl/HeapResultSetPart.hpp"
#include "Interfaces/VELQOR/impl/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/impl/error/Error.hpp"
#include "Interfaces/VELQOR/impl/error/VELQOR_Retcode.hpp"

namespace VELQOR {

// Converts the value of the 1-based column position of the part's current
// row. readOffset, when not 0, is the 1-based position of a piecewise read
// and advances by what was delivered. Error 59 into error for a row whose
// data ends early; a column that has no value raises mion::null_pointer.
VELQOR_Retcode readAndConvertValue(HeapResultSetPart& part, unsigned column,
                                   Communication::Protocol::DataTypeCodeEnum typeCode, Conversion::DatabaseValue& value,
                                   std::int64_t& readOffset, VELQOR_HostType hostType, Conversion::HostValue& host,
                                   const Conversion::ConversionOptions& options, Error& error, Tracer* tracer);

}  // namespace VELQOR
