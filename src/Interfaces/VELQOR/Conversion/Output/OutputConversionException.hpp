// The one exception of the output converters. It carries a complete client
// error object (code, native code, SQLSTATE, formatted message) and the
// return code the catching caller reports; the caller copies the error into
// its own with Error::assign. The base exception's own text never reaches the
// application.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {
namespace Conversion {

class OutputConversionException : public mion::exception {
 public:
  static constexpr int MaxValueText = 64;

  // ErrorCode 69: host type name and column. Otherwise with columnOnly the
  // column alone, else column, type name and host type name.
  OutputConversionException(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                            bool columnOnly);
  // Column, type name, host type name and the value text ("unknown" when null).
  OutputConversionException(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                            const char* valueText, bool overflow);
  // As above, followed by two numbers (precision and scale).
  OutputConversionException(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                            const char* valueText, std::int32_t first, std::int32_t second, bool overflow);
  // The value, then the column.
  OutputConversionException(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                            std::int32_t value);
  // Column, type name, host type name and two numbers.
  OutputConversionException(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                            std::int32_t first, std::int32_t second);

  OutputConversionException(const OutputConversionException& other);
  OutputConversionException& operator=(const OutputConversionException&) = delete;
  ~OutputConversionException() override = default;

  [[noreturn]] void do_throw() override { mion::do_throw(*this); }

  [[nodiscard]] std::int32_t getTypeCode() const noexcept { return m_typeCode; }
  [[nodiscard]] std::int32_t getHostType() const noexcept { return m_hostType; }
  [[nodiscard]] VELQOR_Retcode getReturnCode() const noexcept { return m_returnCode; }
  [[nodiscard]] bool hasValueText() const noexcept { return m_hasValueText; }
  [[nodiscard]] const char* getValueText() const noexcept { return m_valueText; }

  // The carried client error and the table key it was recorded under.
  [[nodiscard]] const Error& getError() const noexcept { return m_error; }
  [[nodiscard]] ErrorCode getErrorCode() const noexcept { return m_errorCode; }
  [[nodiscard]] std::int32_t getNativeErrorCode() const { return m_error.getErrorCode(); }
  [[nodiscard]] const char* getErrorText() const { return m_error.getErrorText(); }

 private:
  void init(const ConversionOptions& options) noexcept;
  void keepValueText(const char* text) noexcept;
  // Formats the message of the code's row of the client error table.
  template <class... Args>
  void setError(ErrorCode code, Args... args);

  std::int32_t m_typeCode = 0;
  std::int32_t m_hostType = 0;
  VELQOR_Retcode m_returnCode = VELQOR_NOT_OK;
  char m_valueText[MaxValueText + 1] = {};
  bool m_hasValueText = false;
  ErrorCode m_errorCode = ERR_UNKNOWN_ERROR;
  Error m_error;
};

// Raises the exception built from the arguments; never returns.
template <class... Args>
[[noreturn]] void raiseConversionError(const char* file, int line, ErrorCode code, const ConversionOptions& options,
                                       Args... args) {
  mion::tThrow(OutputConversionException(file, line, code, options, args...));
}

}  // namespace Conversion
}  // namespace VELQOR
