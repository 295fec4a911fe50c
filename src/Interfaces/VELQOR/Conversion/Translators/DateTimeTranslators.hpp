// The date and time parameter translators. DATE (code 14), TIME (15) and
// TIMESTAMP (16) carry the fields themselves; DAYDATE (63), SECONDTIME (64),
// LONGDATE (61) and SECONDDATE (62) carry counts of days, seconds or 100-ns
// units since 0001-01-01, numbered by the day-number calendar of the output
// side (Julian before 1582-10-15) so that a value reads back as it was bound.
// Every bound structure is validated before anything is written; a refused
// value names itself in the message (never for an encrypted column's trace).
#pragma once

#include <optional>

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {
namespace Conversion {

class AbstractDateTimeTranslator : public Translator {
 public:
  AbstractDateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                             TranslatorHost& item);
  AbstractDateTimeTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item);
  ~AbstractDateTimeTranslator() override;

  // Field rules of the DATE, TIME and TIMESTAMP wire forms: the Gregorian
  // leap rule for every year, 24:00:00 allowed, the all-zero value empty.
  [[nodiscard]] static bool isValidDate(const tagDATE_STRUCT& value) noexcept;
  [[nodiscard]] static bool isValidTime(const tagSQL_TIME_STRUCT& value) noexcept;
  // A fraction above 999,999,999 is refused: it would spill into the seconds.
  [[nodiscard]] static bool isValidTimestamp(const tagSQL_TIMESTAMP_STRUCT& value) noexcept;
  // A day of the day-number calendar: Julian leap days before 1582-10-15,
  // none of the ten days the switch skipped.
  [[nodiscard]] static bool isCalendarDate(int year, int month, int day) noexcept;

  // ErrorCode withValue naming the value, or withoutValue when the text
  // cannot be built.
  template <class T>
  void setInvalidArgumentError(const T& value, ErrorCode withValue, ErrorCode withoutValue, TranslatorHost& item);

  // ErrorCode withValue quoting the text as bound (up to its length, never
  // past a zero byte), or withoutValue for an encrypted column.
  void setInvalidTextError(const char* text, std::size_t length, ErrorCode withValue, ErrorCode withoutValue,
                           TranslatorHost& item);
  // 9999-12-31 24:00:00 would encode to the NULL value of LONGDATE and SECONDDATE.
  [[nodiscard]] static bool isEncodableTimestamp(const tagSQL_TIMESTAMP_STRUCT& value) noexcept;

  // A packed decimal bound for a date or time: its 14 significant digits
  // (YYYYMMDDHHMMSS, sign and scale ignored) as text into digits. Accepted
  // only by a translator made in the SQL mode ZYRCL; the errors name the
  // type code's kind of value.
  VELQOR_Retcode getDecimalDigits(const unsigned char* data, const std::int64_t* lengthWord, std::int64_t bufferLength,
                                  char (&digits)[15], unsigned& count, unsigned char typeCode, TranslatorHost& item);
  void setInvalidPrecisionAndScaleError(unsigned char typeCode, long long precision, long long scale,
                                        TranslatorHost& item);
  void setInvalidNumberOfDecimalDigitsError(unsigned char typeCode, unsigned long count, TranslatorHost& item);
  [[nodiscard]] bool acceptsDecimalInput() const noexcept { return m_decimalInput; }

 protected:
  // Bound text in host encoding N (1 for the 8-bit ones) as CESU-8, trailing
  // blanks removed; wide text is converted into holder (made only for it).
  // NOT_OK with the error recorded.
  template <int N>
  VELQOR_Retcode hostText(TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                          std::optional<String>& holder, const char*& text, std::size_t& length);
  // The fixed-length value bytes behind the type code, or encrypted.
  VELQOR_Retcode addValueBytes(Part& part, TranslatorHost& item, VELQOR_HostType hostType, unsigned char code,
                               const unsigned char* bytes, std::size_t length);

 private:
  // Fixed at construction: the SQL mode was ZYRCL then.
  bool m_decimalInput;
};

// DATE, TIME and TIMESTAMP over their natural ODBC structure S.
template <class S, unsigned char Code>
class DateTimeTranslator : public AbstractDateTimeTranslator {
 public:
  DateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                     TranslatorHost& item);
  DateTimeTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item);
  ~DateTimeTranslator() override;

  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagDATE_STRUCT& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIME_STRUCT& value,
                                WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* lob) override;
  QESA_TEXT_INPUT_OVERRIDES
  VELQOR_Retcode translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                       WriteLOB* lob) override;

  // Validated value of the natural type into the part.
  VELQOR_Retcode addDataToParametersPart(Part& part, TranslatorHost& item, VELQOR_HostType hostType, S value,
                                         bool empty);
  // A text (CESU-8) read and checked; empty tells the empty value.
  VELQOR_Retcode convertString(const char* text, std::size_t length, S& out, bool& empty, TranslatorHost& item);

 private:
  template <int N>
  VELQOR_Retcode addText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                         std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  template <class V>
  VELQOR_Retcode convertStruct(const V& value, S& out, TranslatorHost& item);
  template <class V>
  VELQOR_Retcode addStruct(Part& part, TranslatorHost& item, const V& value, VELQOR_HostType hostType,
                           const char* frameName);
};

using DateTranslator = DateTimeTranslator<tagDATE_STRUCT, 14>;
using TimeTranslator = DateTimeTranslator<tagSQL_TIME_STRUCT, 15>;
using TimestampTranslator = DateTimeTranslator<tagSQL_TIMESTAMP_STRUCT, 16>;
extern template class DateTimeTranslator<tagDATE_STRUCT, 14>;
extern template class DateTimeTranslator<tagSQL_TIME_STRUCT, 15>;
extern template class DateTimeTranslator<tagSQL_TIMESTAMP_STRUCT, 16>;

// SECONDTIME (int, 64), DAYDATE (int, 63), LONGDATE (long long, 61) and
// SECONDDATE (long long, 62): the encoded integer is the natural value, 0 the
// empty value.
template <class T, unsigned char Code>
class IntegerDateTimeTranslator : public AbstractDateTimeTranslator {
 public:
  IntegerDateTimeTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                            TranslatorHost& item);
  ~IntegerDateTimeTranslator() override;

  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagDATE_STRUCT& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIME_STRUCT& value,
                                WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* lob) override;

  // An integer is the encoded value itself. One that does not fit T
  // overflows (ErrorCode 10, VELQOR_OVERFLOW); of the others only 0 (empty)
  // to the last valid value pass, never the NULL value or beyond (ErrorCode
  // 34): the server would store what no date or time reads back.
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const signed char& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const short& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const int& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const long long& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned char& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned short& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned int& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned long long& value,
                                WriteLOB* lob) override;
  QESA_TEXT_INPUT_OVERRIDES

  // LONGDATE and SECONDDATE: byte-encoded timestamp texts of the usual shape.
  DirectInput directInput(VELQOR_HostType host) const noexcept override;

  VELQOR_Retcode addDataToParametersPart(Part& part, TranslatorHost& item, VELQOR_HostType hostType, T value);
  // SECONDTIME and DAYDATE refuse it (ErrorCode 14); LONGDATE and SECONDDATE read its 14 digits as a timestamp.
  VELQOR_Retcode translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                       WriteLOB* lob) override;
  VELQOR_Retcode convertDecimal(const unsigned char* data, std::int64_t* lengthWord, std::int64_t bufferLength, T& out,
                                TranslatorHost& item);

  // The checked encodings; NOT_OK with the translator's error recorded.
  VELQOR_Retcode convertStruct(const tagDATE_STRUCT& value, T& out, TranslatorHost& item);
  VELQOR_Retcode convertStruct(const tagSQL_TIME_STRUCT& value, T& out, TranslatorHost& item);
  VELQOR_Retcode convertStruct(const tagSQL_TIMESTAMP_STRUCT& value, T& out, TranslatorHost& item);
  VELQOR_Retcode convertString(const char* text, std::size_t length, T& out, TranslatorHost& item);

 private:
  template <class V>
  VELQOR_Retcode addStruct(Part& part, TranslatorHost& item, const V& value, VELQOR_HostType hostType,
                           const char* frameName);
  template <int N>
  VELQOR_Retcode addText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                         std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  template <class V>
  VELQOR_Retcode translateInteger(Part& part, TranslatorHost& item, V value, VELQOR_HostType hostType,
                                  const char* frameName);
  VELQOR_Retcode addInteger(Part& part, TranslatorHost& item, long long value, VELQOR_HostType hostType);
};

using SecondtimeTranslator = IntegerDateTimeTranslator<int, 64>;
using DaydateTranslator = IntegerDateTimeTranslator<int, 63>;
using LongdateTranslator = IntegerDateTimeTranslator<long long, 61>;
using SeconddateTranslator = IntegerDateTimeTranslator<long long, 62>;
extern template class IntegerDateTimeTranslator<int, 64>;
extern template class IntegerDateTimeTranslator<int, 63>;
extern template class IntegerDateTimeTranslator<long long, 61>;
extern template class IntegerDateTimeTranslator<long long, 62>;

}  // namespace Conversion
}  // namespace VELQOR
