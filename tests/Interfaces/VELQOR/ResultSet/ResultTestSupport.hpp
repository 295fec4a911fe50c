#pragma once
// Result data for the result-set tests: rows of wire values in a RESULTSET
// part held on the heap, the column translators made by the factory, and a
// connection-bound stand-in whose translator errors land in its one error
// object, as a result set's do.

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"
#include "common/PacketTestSupport.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR::test {

using Bytes = std::vector<unsigned char>;

// NVARCHAR/VARBINARY wire value with a one-byte length prefix; NULL is 0xFF.
inline Bytes text(const std::string& s) {
  Bytes b{static_cast<unsigned char>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes nullValue() { return Bytes{0xFF}; }

class ResultItem : public ErrorContext, public Conversion::TranslatorHost {
 public:
  ResultItem() : error(mion::allocator::global_allocator()) {}
  Tracer* getErrorTracer() const override { return nullptr; }
  mion::allocator& getErrorAllocator() const override { return mion::allocator::global_allocator(); }
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::global_allocator(); }
  Conversion::TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
  void addClientError(ErrorCode, std::int32_t native, const char* sqlState, const char* message) noexcept override {
    error.addSQLError(native, Communication::Protocol::ErrorLevelEnum::Error, 0, sqlState, message,
                      std::strlen(message), VELQOR_StringEncodingType::UTF8);
  }
  std::string text() const { return error.getErrorCount() == 0 ? "" : error.getErrorText(); }
  Error error;
};

// Rows of one result: type codes, one translator per column, the part copy.
class ResultData {
 public:
  ResultData(std::vector<int> codes, const std::vector<std::vector<Bytes>>& rows, int version = 4) {
    for (int code : codes) {
      m_codes.push_back(HeapResultSetPart::TypeCode(code));
    }
    Bytes data;
    for (const auto& row : rows) {
      for (const Bytes& value : row) {
        data.insert(data.end(), value.begin(), value.end());
      }
    }
    test_support::PartBuffer buffer(unsigned(data.size()), Communication::Protocol::PartKindEnum::ResultSet);
    buffer.setData(data.data(), unsigned(data.size()), int(rows.size()));
    part.set(1, Communication::Protocol::ResultSetPart(buffer.raw()), HeapResultSetPart::FormatVersion(version),
             mion::allocator::global_allocator(), m_codes.data(), m_codes.data() + m_codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      Conversion::ResultSetMetaDataView view;
      view.descriptor.typeCode = static_cast<unsigned char>(codes[i]);
      view.descriptor.length = 100;
      view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
          view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
      translators.push_back(Conversion::Translator::create(unsigned(i + 1), view, item));
    }
  }
  ~ResultData() {
    for (auto* t : translators) {
      Conversion::Translator::release(t, item.getTranslatorAllocator());
    }
  }

  ResultItem item;
  HeapResultSetPart part;
  std::vector<Conversion::Translator*> translators;

 private:
  std::vector<HeapResultSetPart::TypeCode> m_codes;
};

}  // namespace VELQOR::test
