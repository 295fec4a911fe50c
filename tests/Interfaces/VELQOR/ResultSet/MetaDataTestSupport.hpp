/*
 * Turns lists of shapes into live translators for the metadata tests. A fixture sizes its buffer
 * with room(), lets the protocol writer add one descriptor per shape, patches the option bytes,
 * and then reads the descriptors back to build the translators. Tests take the raw pointers in
 * translators, while m_owned keeps the objects alive. The translators are destroyed before the
 * part, the buffer and the host they were made from, because members go in reverse order of
 * declaration.
 */
#pragma once
// Column and parameter metadata as the server sends it: descriptors and names
// written into a metadata part by the protocol layer's own writer, and one
// translator per descriptor made from the part, as a result or a prepared
// statement makes them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "common/PacketTestSupport.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR::test {

class MetaDataHost : public Conversion::TranslatorHost {
 public:
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::global_allocator(); }
  Conversion::TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
  // Counts the reports and drops their text, so a test can assert that a lookup raised no client
  // error.
  void addClientError(ErrorCode, std::int32_t, const char*, const char*) noexcept override { ++errors; }
  int errors = 0;
};

// Tests fill this by position: {5, 38, 2, 0x02} is code 5, length 38, fraction 2, nullable. New
// fields belong at the end, or the existing tables shift.
struct ColumnShape {
  int code;
  short length;
  unsigned short fraction = 0;
  unsigned char options = 0;  // 0x02 nullable, 0x20 identity
  std::string name = "C";
  std::string table = "T";
  std::string schema = "S";
  std::string label = "L";
};

// The order differs from ColumnShape, as the mode comes third: {5, 20, 2, 4, 0x02} is code 5,
// length 20, mode 2, fraction 4, nullable.
struct ParameterShape {
  int code;
  short length;
  unsigned char mode = 1;
  unsigned short fraction = 0;
  unsigned char options = 0;
  std::string name = "P";
};

// The writer sets one option bit; the server may send several at once.
template <class Described>
void setOptions(const std::vector<Described>& shapes, test_support::PartBuffer& buffer, std::size_t descriptorSize) {
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // The option byte is the first byte of a descriptor, and the descriptors stand back to back at
    // the start of the data. With options 0 the byte stays as the writer left it.
    if (shapes[i].options != 0) buffer.data()[i * descriptorSize] = shapes[i].options;
  }
}

inline const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

class ResultColumnsFixture {
 public:
  explicit ResultColumnsFixture(const std::vector<ColumnShape>& shapes) : m_buffer(room(shapes)) {
    using namespace Communication::Protocol;
    m_buffer.part().setArgumentCount(int(shapes.size()));
    ResultSetMetaDataPart writer(m_buffer.raw());
    for (const ColumnShape& c : shapes) {
      const PI_Retcode added =
          writer.addOutputColumnMetaData(0, DataTypeCodeEnum(c.code), c.fraction, c.length, bytesOf(c.table),
                                         int(c.table.size()), bytesOf(c.schema), int(c.schema.size()), bytesOf(c.name),
                                         int(c.name.size()), bytesOf(c.label), int(c.label.size()), 0, 0, nullptr);
      // A fatal assertion cannot be used in a constructor, so a refused column is reported and
      // construction goes on.
      EXPECT_EQ(added, PI_OK) << c.name;
    }
    // The bytes must be patched before the loop below copies the descriptors out, or the
    // translators would miss the options.
    setOptions(shapes, m_buffer, sizeof(Communication::Protocol::ResultSetMetaData));
    m_part = ResultSetMetaDataPart(m_buffer.raw());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      Conversion::ResultSetMetaDataView view;
      m_part.getDescriptor(int(i), view.descriptor);
      view.part = &m_part;
      // Translators number columns from 1, while getDescriptor counts from 0.
      m_owned.push_back(std::make_unique<Conversion::Translator>(unsigned(i + 1), view, host));
      translators.push_back(m_owned.back().get());
    }
  }

  MetaDataHost host;
  std::vector<Conversion::Translator*> translators;

 private:
  // Static, since it runs while m_buffer is being initialised and later members do not exist yet.
  // A column with the default names needs 24 + 4 + 4 = 32 bytes, and 8 spare bytes are added once
  // for the part.
  static unsigned room(const std::vector<ColumnShape>& shapes) {
    unsigned n = 0;
    for (const ColumnShape& c : shapes) {
      n += 24 + 4 + unsigned(c.name.size() + c.table.size() + c.schema.size() + c.label.size());
    }
    return n + 8;
  }
  test_support::PartBuffer m_buffer;
  Communication::Protocol::ResultSetMetaDataPart m_part;
  std::vector<std::unique_ptr<Conversion::Translator>> m_owned;
};

class ParametersFixture {
 public:
  explicit ParametersFixture(const std::vector<ParameterShape>& shapes) : m_buffer(room(shapes)) {
    using namespace Communication::Protocol;
    m_buffer.part().setArgumentCount(int(shapes.size()));
    ParameterMetadataPart writer(m_buffer.raw());
    for (const ParameterShape& p : shapes) {
      const PI_Retcode added = writer.addParameterMetaData(0, DataTypeCodeEnum(p.code), p.mode, p.fraction, p.length,
                                                           bytesOf(p.name), int(p.name.size()), 0, 0, 0, nullptr);
      EXPECT_EQ(added, PI_OK) << p.name;
    }
    setOptions(shapes, m_buffer, sizeof(Communication::Protocol::ParameterMetaData));
    m_part = ParameterMetadataPart(m_buffer.raw());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      Conversion::ParameterMetaDataView view;
      m_part.getDescriptor(int(i), view.descriptor);
      view.part = &m_part;
      // Both numbers handed to the translator are the same 1-based position here.
      m_owned.push_back(std::make_unique<Conversion::Translator>(unsigned(i + 1), unsigned(i + 1), view, host));
      translators.push_back(m_owned.back().get());
    }
  }

  MetaDataHost host;
  std::vector<Conversion::Translator*> translators;

 private:
  // Works like the sum for columns, with one name per descriptor: the default name "P" gives 16 +
  // 1 + 1 = 18 bytes, and 26 with the spare 8.
  static unsigned room(const std::vector<ParameterShape>& shapes) {
    unsigned n = 0;
    for (const ParameterShape& p : shapes) {
      n += 16 + 1 + unsigned(p.name.size());
    }
    return n + 8;
  }
  test_support::PartBuffer m_buffer;
  Communication::Protocol::ParameterMetadataPart m_part;
  std::vector<std::unique_ptr<Conversion::Translator>> m_owned;
};

}  // namespace VELQOR::test
