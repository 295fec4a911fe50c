#pragma once
// Metadata over an array of translators that someone else owns: the column
// translators of a result's fetch information or the parameter translators
// of a statement's parse information. The array must outlive the metadata.

#include "Interfaces/VELQOR/ResultSet/ParameterMetaData.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetMetaData.hpp"

namespace VELQOR {

// The connection's settings that a result's metadata reports by (MetaDataValues bits).
[[nodiscard]] std::uint8_t metaDataFlags(const Connection* connection);

class TranslatorListResultSetMetaData final : public ResultSetMetaData {
 public:
  TranslatorListResultSetMetaData(Connection* connection, std::uint8_t flags, Conversion::Translator* const* columns,
                                  int count, const CodePage* codePage = nullptr) noexcept
      : ResultSetMetaData(connection, flags),
        m_columns(columns),
        m_count(count < 0 ? 0 : count),
        m_codePage(codePage) {}

  [[nodiscard]] int getColumnCount() const override { return m_count; }
  [[nodiscard]] Conversion::Translator* getColumnTranslator(unsigned long index) const override {
    return index == 0 || index > static_cast<unsigned long>(m_count) ? nullptr : m_columns[index - 1];
  }
  [[nodiscard]] const CodePage* getCodePage() const override { return m_codePage; }

 private:
  Conversion::Translator* const* m_columns;
  int m_count;
  const CodePage* m_codePage;
};

class TranslatorListParameterMetaData final : public ParameterMetaData {
 public:
  TranslatorListParameterMetaData(Connection* connection, std::uint8_t flags, Conversion::Translator* const* parameters,
                                  int count, const CodePage* codePage = nullptr) noexcept
      : ParameterMetaData(connection, flags),
        m_parameters(parameters),
        m_count(count < 0 ? 0 : count),
        m_codePage(codePage) {}

  [[nodiscard]] int getParameterCount() const override { return m_count; }
  [[nodiscard]] Conversion::Translator* getParameterTranslator(unsigned int index) const override {
    return index == 0 || index > static_cast<unsigned int>(m_count) ? nullptr : m_parameters[index - 1];
  }
  [[nodiscard]] const CodePage* getCodePage() const override { return m_codePage; }

 private:
  Conversion::Translator* const* m_parameters;
  int m_count;
  const CodePage* m_codePage;
};

}  // namespace VELQOR
