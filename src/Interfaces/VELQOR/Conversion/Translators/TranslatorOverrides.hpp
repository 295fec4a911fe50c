// Declarations and definitions that the value translators share word for
// word: the input entries they override in groups, and the seven text
// entries of the number-like types, which trace the host text and hand it
// to the class's own text path for the code unit width of its encoding.
#pragma once

// Ten number hosts and SQL_NUMERIC_STRUCT.
#define QESA_NUMBER_INPUT_OVERRIDES                                                                                    \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const signed char& value, WriteLOB* lob) override;   \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const short& value, WriteLOB* lob) override;         \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const int& value, WriteLOB* lob) override;           \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const long long& value, WriteLOB* lob) override;     \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned char& value, WriteLOB* lob) override; \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned short& value, WriteLOB* lob)          \
      override;                                                                                                        \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned int& value, WriteLOB* lob) override;  \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned long long& value, WriteLOB* lob)      \
      override;                                                                                                        \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const double& value, WriteLOB* lob) override;        \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const float& value, WriteLOB* lob) override;         \
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value, int scale,          \
                                WriteLOB* lob) override;

// The seven host text encodings.
#define QESA_TEXT_INPUT_OVERRIDES                                                                               \
  VELQOR_Retcode translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,               \
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,  \
                                     bool asciiOnly) override;                                                  \
  VELQOR_Retcode translateUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,                \
                                    std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate)   \
      override;                                                                                                 \
  VELQOR_Retcode translateCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,               \
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate)  \
      override;                                                                                                 \
  VELQOR_Retcode translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) \
      override;                                                                                                 \
  VELQOR_Retcode translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) \
      override;                                                                                                 \
  VELQOR_Retcode translateUCS4BEInput(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) \
      override;                                                                                                 \
  VELQOR_Retcode translateUCS4LEInput(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) \
      override;

// Decimal, decimal floating-point, packed and packed timestamp hosts.
#define QESA_DECIMAL_HOST_INPUT_OVERRIDES                                                                              \
  VELQOR_Retcode translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,                    \
                                       std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob)        \
      override;                                                                                                        \
  VELQOR_Retcode translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,                \
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob)    \
      override;                                                                                                        \
  VELQOR_Retcode translateIntelDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob)  \
      override;                                                                                                        \
  VELQOR_Retcode translateQuvPacked_8_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,             \
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob) \
      override;                                                                                                        \
  VELQOR_Retcode translateQuvPacked_15_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,            \
                                               std::int64_t* lengthIndicator, std::int64_t bufferLength,               \
                                               WriteLOB* lob) override;                                                \
  VELQOR_Retcode translateQuvTimestampInput(Part& part, TranslatorHost& item, const unsigned char* data,               \
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob)   \
      override;

// Removes the parentheses around a macro argument. A template head or class name may contain
// commas, which would split it into several arguments if it were passed bare. Put before Head =
// (template <int A, int B>), the name becomes a macro call on rescanning and yields template <int
// A, int B>; an empty () yields nothing, which suits a plain class. Qualified works the same way,
// so (Name<A, B>) followed by ::name becomes Name<A, B>::name. Both arguments must therefore keep
// their parentheses at every use of the entry macros below. Callee is passed without template
// arguments, because the entries append them.
#define QESA_UNPARENTHESIZE(...) __VA_ARGS__

// One text entry. Head is the template head in parentheses (empty for a
// plain class), Qualified the class name in parentheses.
#define QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, name, N, encoding, host)                            \
  QESA_UNPARENTHESIZE Head VELQOR_Retcode QESA_UNPARENTHESIZE Qualified::name(                                      \
      Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t* lengthIndicator,                   \
      std::int64_t bufferLength, bool terminate) {                                                                  \
    QESA_TRANSLATOR_FRAME(item, Prefix #name);                                                                      \
    Trace(frame, dataIsEncrypted(), static_cast<VELQOR_StringEncodingType::Encoding>(encoding), data, bufferLength, \
          lengthIndicator);                                                                                         \
    return trace_return_1(Callee<N>(part, item, host, data, lengthIndicator, bufferLength, terminate), frame);      \
  }

// All seven; the ASCII entry ignores its ASCII-only flag.
#define QESA_TEXT_ENTRIES(Head, Qualified, Prefix, Trace, Callee)                                              \
  QESA_UNPARENTHESIZE Head VELQOR_Retcode QESA_UNPARENTHESIZE Qualified::translateAsciiInput(                  \
      Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t* lengthIndicator,              \
      std::int64_t bufferLength, bool terminate, bool) {                                                       \
    QESA_TRANSLATOR_FRAME(item, Prefix "translateAsciiInput");                                                 \
    Trace(frame, dataIsEncrypted(), VELQOR_StringEncodingType::Ascii, data, bufferLength, lengthIndicator);    \
    return trace_return_1(                                                                                     \
        Callee<1>(part, item, VELQOR_HOSTTYPE_ASCII, data, lengthIndicator, bufferLength, terminate), frame);  \
  }                                                                                                            \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateUTF8Input, 1, 4, VELQOR_HOSTTYPE_UTF8)      \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateCESU8Input, 1, 5, VELQOR_HOSTTYPE_CESU8)    \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateUCS2BEInput, 2, 2, VELQOR_HOSTTYPE_UCS2_BE) \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateUCS2LEInput, 3, 3, VELQOR_HOSTTYPE_UCS2_LE) \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateUCS4BEInput, 8, 8, VELQOR_HOSTTYPE_UCS4_BE) \
  QESA_TEXT_ENTRY(Head, Qualified, Prefix, Trace, Callee, translateUCS4LEInput, 9, 9, VELQOR_HOSTTYPE_UCS4_LE)
