// TARQ table streams: the application describes a table once and then hands
// rows to the server, or takes rows from it, through its own callbacks while
// the execute runs. The translator writes the table description into the
// parameters part and serves each stream request of the server; rows are
// never reformatted, they go between the application's buffers and the
// STREAM DATA parts unchanged.
//
// The TARQ structure translator sends a structure bound as UCS-2 as the raw
// bytes of the buffer, like BINARY host data.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {

// Callback status: 0 done, 100 no more data, -2 (or any other value) error.
using TARQStreamReadProc = std::int32_t (*)(void* streamParameter, void* buffer, std::int32_t size,
                                            std::int32_t* written, std::int32_t* rows, void* mask);
using TARQStreamWriteProc = std::int32_t (*)(void* streamParameter, void* data, std::int32_t rows, std::int32_t length,
                                             void* mask);

// What a TARQ STREAM binding points to (or, bound by address, a pointer to it).
struct TARQStreamDescriptor {
  TARQStreamReadProc readProc;
  TARQStreamWriteProc writeProc;
  void* streamParameter;  // a 20-byte header and 8 bytes per column, sent unread but for three fields
};

// The header fields of a table description the library reads.
struct TARQStreamParameterLayout {
  static constexpr unsigned RowSize = 8;       // 16-bit unsigned
  static constexpr unsigned ColumnCount = 10;  // 16-bit unsigned
  static constexpr unsigned TableId = 16;      // 32-bit signed
  static constexpr unsigned HeaderSize = 20;
  static constexpr unsigned ColumnSize = 8;
};

// One stream request of the server as the statement hands it to the translator.
class TARQStreamHandle {
 public:
  static constexpr std::int32_t MaxMaskLength = 128;
  static constexpr std::int32_t Reset = -2;

  std::int32_t tableId = 0;
  std::int32_t maskLength = 0;
  std::int32_t requestedRows = 0;
  Conversion::Translator* translator = nullptr;
  unsigned char mask[MaxMaskLength] = {};
};

namespace Conversion {

class TARQStreamTranslator : public Translator {
 public:
  TARQStreamTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                       TranslatorHost& item);
  ~TARQStreamTranslator() override;

  // The table description under type code 48; remembers the row size.
  VELQOR_Retcode translateTARQStreamInput(Part& part, TranslatorHost& item, void* data, std::int64_t* lengthIndicator,
                                          std::int64_t bufferLength) override;
  // The smallest multiple of 8 above the row size.
  [[nodiscard]] std::uint32_t getAlignedStreamRowSize() const override { return (m_streamRowSize + 8) & ~7u; }
  // Rows of the application into the empty STREAM DATA part, leaving `reserved` bytes free.
  VELQOR_Retcode putTARQStream(Communication::Protocol::StreamDataPart& part, const Parameter& binding,
                               TranslatorHost& item, const TARQStreamHandle& stream, unsigned long reserved) override;
  // Rows of the STREAM DATA part to the application; status: the callback's answer, 100 when not called.
  VELQOR_Retcode getTARQStream(Communication::Protocol::StreamDataPart& part, const Parameter& binding,
                               TranslatorHost& item, const TARQStreamHandle& stream, int& status) override;

 private:
  std::uint32_t m_streamRowSize = 0;
};

class TARQStructTranslator : public BinaryTranslator {
 public:
  TARQStructTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                       TranslatorHost& item);
  ~TARQStructTranslator() override;

  VELQOR_Retcode translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
};

}  // namespace Conversion
}  // namespace VELQOR
