/*
 * Decides whether an encrypted column value stands for NULL and lays out its plaintext for the
 * column's type code. The type code picks a group, and the group decides how NULL is recognised
 * and what getData hands out. With encryption type 1 the NULL information lies inside the cipher
 * text, so isNull has to decrypt; otherwise the first reply byte tells. isNull and getData each
 * decrypt afresh into one shared buffer, so either may come first, but a pointer from getData must
 * not be used after a further call.
 */
#include "Interfaces/VELQOR/ColumnCiphers/Decrypter.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Interfaces/KeyStore/KeyTypes.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {

namespace {

enum class Group { None, Integer, Variable, Fixed };

Group groupOf(int code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
      return Group::Integer;
    case 9:
    case 11:
    case 12:
    case 13:
    case 76:
    case 81:
    case 82:
      return Group::Variable;
    case 5:
    case 6:
    case 7:
    case 28:
    case 61:
    case 62:
    case 63:
    case 64:
      return Group::Fixed;
    default:
      return Group::None;
  }
}

// Plaintext size of a value without its marker byte; 0 for codes of variable length and
// unsupported ones.
std::size_t sizeOf(int code) {
  switch (code) {
    case 1:
    case 28:
      return 1;
    case 2:
      return 2;
    case 3:
    case 6:
    case 63:
    case 64:
      return 4;
    case 4:
    case 7:
    case 61:
    case 62:
      return 8;
    case 5:
      return 16;
    default:
      return 0;
  }
}

// Copies the bytes because p need not be aligned for T; the result is read in host byte order.
template <class T>
T loadAs(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// True for an empty vector too, so callers test the size first.
bool allBytes(const std::vector<unsigned char>& v, unsigned char b) {
  for (unsigned char c : v)
    if (c != b) return false;
  return true;
}

}  // namespace

Decrypter::~Decrypter() { ClientEncryption::wipe(m_plain); }

bool Decrypter::isSupported(int typeCode) noexcept { return groupOf(typeCode) != Group::None; }

bool Decrypter::decrypt() {
  ClientEncryption::wipe(m_plain);
  return m_translator.decryptData(m_value, m_plain, m_item);
}

bool Decrypter::isNull() {
  const int code = m_translator.typeCode;
  const Group group = groupOf(code);
  if (group == Group::None) return false;
  if (m_translator.getEncryptionType() != 1) return m_value == nullptr || m_value[0] == 255;
  if (m_translator.getEncryptedData(m_value) == nullptr) return true;
  // A value that cannot be decrypted is not taken for NULL; getData decrypts again and returns
  // null if that fails.
  if (!decrypt()) return false;
  if (group == Group::Integer || group == Group::Variable) {
    if (m_plain.empty()) return false;
    if (m_plain[0] == 0) return true;
    if (m_plain[0] == 1) return false;
    char text[32];
    std::snprintf(text, sizeof text, "null marker %d", int(m_plain[0]));
    throw Conversion::OutputConversionException(__FILE__, __LINE__, ERR_CONVERSION_FAILED_REASON, m_options, text,
                                                false);
  }
  // Fixed types carry no marker byte: NULL is a reserved bit pattern, looked for only once the
  // size is right, so the reads stay within the plaintext.
  switch (code) {
    case 5:
      return m_plain.size() == 16 && m_plain[15] == 0x70 &&
             std::all_of(m_plain.begin(), m_plain.end() - 1, [](unsigned char c) { return c == 0; });
    case 6:
      return m_plain.size() == 4 && allBytes(m_plain, 0xFF);
    case 7:
      return m_plain.size() == 8 && allBytes(m_plain, 0xFF);
    case 28:
      return m_plain.size() == 1 && m_plain[0] == 1;
    case 62:
      return m_plain.size() == 8 &&
             (loadAs<std::uint64_t>(m_plain.data()) == 0 || loadAs<std::uint64_t>(m_plain.data()) == 315538070401ull);
    case 64:
      return m_plain.size() == 4 &&
             (loadAs<std::uint32_t>(m_plain.data()) == 0 || loadAs<std::uint32_t>(m_plain.data()) == 86402u);
    case 63:
      // The DAYDATE NULL image as written by the parameter side.
      return m_plain.size() == 4 &&
             (loadAs<std::uint32_t>(m_plain.data()) == 0 || loadAs<std::uint32_t>(m_plain.data()) == 3652062u);
    case 61:
      return m_plain.size() == 8 && (loadAs<std::uint64_t>(m_plain.data()) == 0 ||
                                     loadAs<std::uint64_t>(m_plain.data()) == 3155380704000000001ull);
    default:
      return false;
  }
}

const unsigned char* Decrypter::getData(std::size_t& length) {
  length = 0;
  const int code = m_translator.typeCode;
  const Group group = groupOf(code);
  if (group == Group::None || !decrypt()) return nullptr;
  const bool random = m_translator.getEncryptionType() == 1;
  switch (group) {
    case Group::Integer: {
      const std::size_t size = sizeOf(code);
      // For code 3 the random form has 5 bytes, marker first, and the other form has 4; the insert
      // below brings both to 5.
      if (m_plain.size() != size + (random ? 1 : 0)) return nullptr;
      // Integer result data: the defined byte, then the value.
      if (!random) m_plain.insert(m_plain.begin(), 1);
      return m_plain.data();
    }
    case Group::Variable:
      if (random) {
        if (m_plain.empty()) return nullptr;
        // Drops the marker byte, so 4 bytes of plaintext give a length of 3.
        m_plain.erase(m_plain.begin());
      }
      length = m_plain.size();
      return m_plain.data();
    case Group::Fixed:
      return m_plain.size() == sizeOf(code) ? m_plain.data() : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace VELQOR
