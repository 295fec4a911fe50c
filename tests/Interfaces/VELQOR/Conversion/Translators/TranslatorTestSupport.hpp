// What the translator tests share: an item that keeps the errors it is
// given, a PARAMETERS part over a byte buffer, parameter descriptors, a
// column cipher that makes its cipher text visible, and hex helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/ColumnCipher.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR::Conversion::testing {

class RecordingItem : public TranslatorHost {
 public:
  struct Entry {
    ErrorCode code;
    std::string text;
  };
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  TranslatorSettings getTranslatorSettings() const noexcept override { return settings; }
  void addClientError(ErrorCode code, std::int32_t, const char*, const char* message) noexcept override {
    errors.push_back({code, message});
  }
  // The one error recorded, or a failure.
  const Entry& only() const {
    EXPECT_EQ(errors.size(), 1u);
    static const Entry none{ErrorCode(0), ""};
    return errors.empty() ? none : errors.front();
  }
  TranslatorSettings settings;
  std::vector<Entry> errors;
};

// A PARAMETERS part of the given free room; bytes() is the row written so far.
class PartBuffer {
  std::vector<unsigned char> m_raw;  // first: the part views it

 public:
  explicit PartBuffer(std::size_t room = 1 << 17) : m_raw(16 + room, 0) {
    part.Init(Communication::Protocol::PartKindEnum::Parameters, 0, unsigned(m_raw.size()));
  }
  std::vector<unsigned char> bytes() const {
    const unsigned char* data = part.getWriteData();
    return std::vector<unsigned char>(data, data + part.getRowOffset());
  }
  std::string hex() const;
  Communication::Protocol::ParametersPart part{reinterpret_cast<Communication::Protocol::RawPart*>(m_raw.data())};
};

// The cipher text is the plaintext behind the byte 0xEE, so that tests see
// what was encrypted.
class VisibleCipher : public ColumnCipher {
 public:
  explicit VisibleCipher(EncryptionType type) : m_type(type) {}
  EncryptionType getEncryptionType() const noexcept override { return m_type; }
  std::size_t cipherLength(std::size_t length) const noexcept override { return length + 1; }
  bool encrypt(const unsigned char* plaintext, std::size_t length, unsigned char* out) noexcept override {
    out[0] = 0xEE;
    for (std::size_t i = 0; i < length; ++i) out[1 + i] = plaintext[i];
    return true;
  }

 private:
  EncryptionType m_type;
};

// Gives a translator class a column cipher.
template <class Base>
class Encrypted : public Base {
 public:
  template <class... Args>
  explicit Encrypted(ColumnCipher* cipher, Args&&... args) : Base(static_cast<Args&&>(args)...) {
    this->setColumnCipher(cipher);
  }
};

ParameterMetaDataView parameter(unsigned char code, short length = 100);
std::string toHex(const std::vector<unsigned char>& bytes);
std::string toHex(const std::string& bytes);
std::vector<unsigned char> fromHex(const std::string& hex);

// One input translation of a test, made on the translator into the part.
using Call = std::function<VELQOR_Retcode(Translator&, RecordingItem&, Translator::Part&)>;

// The translation of a host value.
template <class V>
Call value(V v) {
  return [v](Translator& t, RecordingItem& item, Translator::Part& p) { return t.translateInput(p, item, v, nullptr); };
}

// The translation of ASCII text.
inline Call ascii(std::string text) {
  return [text](Translator& t, RecordingItem& item, Translator::Part& p) {
    std::int64_t length = std::int64_t(text.size());
    return t.translateAsciiInput(p, item, reinterpret_cast<const unsigned char*>(text.data()), &length, 0, false,
                                 false);
  };
}

}  // namespace VELQOR::Conversion::testing
