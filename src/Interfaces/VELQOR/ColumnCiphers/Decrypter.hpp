// One value of a client-side encrypted result column: whether it stands for
// NULL, and its plaintext in the layout the output converters expect for the
// column's wire type. The plaintext is wiped when the decrypter ends.
#pragma once

#include <cstddef>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"

namespace VELQOR {

namespace Conversion {
class Translator;
class TranslatorHost;
}  // namespace Conversion

class Decrypter {
 public:
  // value: the reply bytes of the value, its length prefix first.
  Decrypter(Conversion::Translator& translator, const unsigned char* value,
            const Conversion::ConversionOptions& options, Conversion::TranslatorHost& item)
      : m_translator(translator), m_value(value), m_options(options), m_item(item) {}
  ~Decrypter();
  Decrypter(const Decrypter&) = delete;
  Decrypter& operator=(const Decrypter&) = delete;

  // The wire types client-side encryption handles.
  static bool isSupported(int typeCode) noexcept;
  // Raises OutputConversionException (ErrorCode 34) for a random NULL marker other than 0 and 1.
  bool isNull();
  // The plaintext and its length (0 for the fixed-size types); null when it
  // could not be decrypted or has the wrong size.
  const unsigned char* getData(std::size_t& length);

 private:
  bool decrypt();
  Conversion::Translator& m_translator;
  const unsigned char* m_value;
  const Conversion::ConversionOptions& m_options;
  Conversion::TranslatorHost& m_item;
  std::vector<unsigned char> m_plain;
};

}  // namespace VELQOR
