/*
 * Builds the exception that a failed output conversion throws, with its client error filled in
 * during construction. A constructor first copies the type codes through init, then stores the
 * value text if it takes one, and last calls setError with the message arguments in the order the
 * error code expects. The return code stays VELQOR_NOT_OK unless a constructor with an overflow
 * flag is told otherwise. The catching caller reads the error, the return code and the kept text
 * from the object.
 */
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DataConversionErrors.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "api/Communication/Protocol/EnumNames.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// The wire type code as the trace names it: "NVARCHAR", "INT_NULL", "INVALID(99)".
struct TypeName {
  char text[48];
  // Looks up the whole byte first and only then the byte without its top bit, which earns the
  // suffix _NULL. Code 131 with no name of its own takes the name of 3 plus _NULL; an unnamed 99
  // has no top bit and becomes INVALID(99).
  explicit TypeName(std::int32_t code) noexcept {
    const unsigned char byte = static_cast<unsigned char>(code);
    if (const char* name = Communication::Protocol::dataTypeCodeName(byte)) {
      std::snprintf(text, sizeof text, "%s", name);
    } else if (const char* base = Communication::Protocol::dataTypeCodeName(byte & 0x7F); base && (byte & 0x80)) {
      std::snprintf(text, sizeof text, "%s_NULL", base);
    } else {
      std::snprintf(text, sizeof text, "INVALID(%d)", int(byte));
    }
  }
};

const char* hostName(std::int32_t hostType) noexcept { return hosttype_tostr(static_cast<VELQOR_HostType>(hostType)); }

}  // namespace

void OutputConversionException::init(const ConversionOptions& options) noexcept {
  m_typeCode = options.typeCode;
  m_hostType = options.hostType;
}

void OutputConversionException::keepValueText(const char* text) noexcept {
  if (text == nullptr) {
    return;
  }
  // Cuts the text to its first 64 characters and terminates it. An empty text still counts as
  // present; only a null one leaves hasValueText false.
  std::snprintf(m_valueText, sizeof m_valueText, "%s", text);
  m_hasValueText = true;
}

template <class... Args>
void OutputConversionException::setError(ErrorCode code, Args... args) {
  m_errorCode = code;
  m_error.setRuntimeConversionError(code, args...);
}

// Declaring this constructor suppresses the implicit move, so moves copy too. A member added to
// the class must be added here as well, or copies silently get its default value.
OutputConversionException::OutputConversionException(const OutputConversionException& other)
    : mion::exception(other),
      m_typeCode(other.m_typeCode),
      m_hostType(other.m_hostType),
      m_returnCode(other.m_returnCode),
      m_hasValueText(other.m_hasValueText),
      m_errorCode(other.m_errorCode),
      m_error(other.m_error, clientlib_allocator()) {
  std::memcpy(m_valueText, other.m_valueText, sizeof m_valueText);
}

OutputConversionException::OutputConversionException(const char* file, int line, ErrorCode code,
                                                     const ConversionOptions& options, bool columnOnly)
    : mion::exception(file, line, Conversion__VELQOR_OUTPUT_CONVERSION_EXCEPTION()), m_error(clientlib_allocator()) {
  init(options);
  // Tested first because this code takes the host name before the column, the reverse of the other
  // messages; columnOnly has no effect on it.
  if (code == ERR_INVALID_HOST_TYPE) {
    setError(code, hostName(options.hostType), int(options.columnIndex));
  } else if (columnOnly) {
    setError(code, int(options.columnIndex));
  } else {
    // The TypeName temporary lives until the end of this full expression, so its text pointer is
    // valid throughout setError.
    setError(code, int(options.columnIndex), TypeName(options.typeCode).text, hostName(options.hostType));
  }
}

OutputConversionException::OutputConversionException(const char* file, int line, ErrorCode code,
                                                     const ConversionOptions& options, const char* valueText,
                                                     bool overflow)
    : mion::exception(file, line, Conversion__VELQOR_OUTPUT_CONVERSION_EXCEPTION()), m_error(clientlib_allocator()) {
  init(options);
  // Must precede setError, which is given the shortened copy in m_valueText and not the caller's
  // text.
  keepValueText(valueText);
  m_returnCode = overflow ? VELQOR_OVERFLOW : VELQOR_NOT_OK;
  setError(code, int(options.columnIndex), TypeName(options.typeCode).text, hostName(options.hostType),
           valueText ? m_valueText : "unknown");
}

OutputConversionException::OutputConversionException(const char* file, int line, ErrorCode code,
                                                     const ConversionOptions& options, const char* valueText,
                                                     std::int32_t first, std::int32_t second, bool overflow)
    : mion::exception(file, line, Conversion__VELQOR_OUTPUT_CONVERSION_EXCEPTION()), m_error(clientlib_allocator()) {
  init(options);
  keepValueText(valueText);
  m_returnCode = overflow ? VELQOR_OVERFLOW : VELQOR_NOT_OK;
  setError(code, int(options.columnIndex), TypeName(options.typeCode).text, hostName(options.hostType),
           valueText ? m_valueText : "unknown", int(first), int(second));
}

OutputConversionException::OutputConversionException(const char* file, int line, ErrorCode code,
                                                     const ConversionOptions& options, std::int32_t value)
    : mion::exception(file, line, Conversion__VELQOR_OUTPUT_CONVERSION_EXCEPTION()), m_error(clientlib_allocator()) {
  init(options);
  // The value comes before the column here: an unsupported size 12 in column 2 passes 12, then 2.
  setError(code, int(value), int(options.columnIndex));
}

OutputConversionException::OutputConversionException(const char* file, int line, ErrorCode code,
                                                     const ConversionOptions& options, std::int32_t first,
                                                     std::int32_t second)
    : mion::exception(file, line, Conversion__VELQOR_OUTPUT_CONVERSION_EXCEPTION()), m_error(clientlib_allocator()) {
  init(options);
  setError(code, int(options.columnIndex), TypeName(options.typeCode).text, hostName(options.hostType), int(first),
           int(second));
}

}  // namespace Conversion
}  // namespace VELQOR
