/*
 * Holds an X.509 distinguished name, either taken over as an X509_NAME or parsed from text such as
 * "CN=a, O=b". The text form lists entries in the reverse of their stored order, and both the
 * parser and getName follow that. A text that cannot be parsed leaves the handle null, which
 * getName and getCommonName answer with empty strings.
 */
#include "Crypto/OpenSSL/X509/OpenSSLPrincipal.hpp"

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {
// Both pointers point into the parser's copy of the text and own nothing; null marks a part that
// was not found.
struct Pair {
  char* key = nullptr;
  char* value = nullptr;
};
}  // namespace

Principal::Principal(X509_NAME* name, Provider::OpenSSL& binding, mion::allocator& allocator)
    : X509::Principal(allocator), m_Binding(binding), m_Name(name) {}

Principal::Principal(char const* text, Provider::OpenSSL& binding, mion::allocator& allocator)
    : X509::Principal(allocator), m_Binding(binding), m_Name(nullptr) {
  auto const& f = binding.fn();
  X509_NAME* name = f.X509_NAME_new();
  if (name == nullptr || text == nullptr || *text == '\0') {
    if (name != nullptr) f.X509_NAME_free(name);
    return;
  }
  mion::basic_string<char> copy(text, allocator);
  char* chars = const_cast<char*>(copy.c_str());
  mion::vector<Pair> pairs(allocator);
  Pair current;
  bool keyMode = true;
  // Splits the copy in place by overwriting separators with terminators. "CN=a, O=b" becomes the
  // pairs CN/a and O/b. Spaces before a key or value are skipped, those inside a value stay, and
  // an equals sign within a value is kept because keyMode is off by then.
  for (char* p = chars; *p != '\0'; ++p) {
    char const c = *p;
    if (c == ' ') {
      continue;
    } else if (c == '=' && keyMode) {
      *p = '\0';
      keyMode = false;
    } else if (c == ',') {
      *p = '\0';
      pairs.push_back(current);
      current = Pair();
      keyMode = true;
    } else if (keyMode) {
      if (current.key == nullptr) current.key = p;
    } else if (current.value == nullptr) {
      current.value = p;
    }
  }
  // No comma follows the last pair, so it is added here. After a trailing comma this pair is
  // empty, which makes the whole name fail below.
  pairs.push_back(current);
  bool ok = true;
  // The text lists the last entry first.
  for (std::size_t i = pairs.size(); ok && i > 0; --i) {
    Pair const& pair = pairs[i - 1];
    ok = pair.key != nullptr && pair.value != nullptr &&
         f.X509_NAME_add_entry_by_txt(name, pair.key, MBSTRING_ASC, reinterpret_cast<unsigned char const*>(pair.value),
                                      -1, -1, 0) == 1;
  }
  // One incomplete or refused pair discards the entire name; m_Name stays null.
  if (!ok) {
    f.X509_NAME_free(name);
    f.ERR_clear_error();
    return;
  }
  m_Name = name;
}

Principal::~Principal() {
  if (m_Name != nullptr) m_Binding.fn().X509_NAME_free(m_Name);
}

void Principal::getName(mion::basic_string<char>& text) const {
  text.clear();
  if (m_Name == nullptr) return;
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
  // XN_FLAG_DN_REV prints the last stored entry first, matching the order the text constructor
  // expects.
  unsigned long const flags = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_QUOTE |
                              ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_DUMP_UNKNOWN | ASN1_STRFLGS_DUMP_DER |
                              XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV;
  if (m_Binding.fn().X509_NAME_print_ex(bio.get(), m_Name, 0, flags) < 0) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  bio.readPending(text);
}

mion::smart_ptr<mion::basic_string<char>> Principal::getCommonName(mion::allocator& allocator) const {
  mion::smart_ptr<mion::basic_string<char>> result;
  new (mion::smartptr_mem_ref(result), allocator) mion::basic_string<char>(allocator);
  if (m_Name == nullptr) return result;
  int capacity = 10;
  for (;;) {
    // For capacity 10 OpenSSL may write 11 bytes, ten characters and the terminator.
    mion::basic_string<char> buffer(static_cast<std::size_t>(capacity) + 2, '\0', allocator);
    int const length = m_Binding.fn().X509_NAME_get_text_by_NID(m_Name, NID_commonName,
                                                                const_cast<char*>(buffer.c_str()), capacity + 1);
    if (length <= 0) return result;
    // A result that fills the capacity exactly may be complete or truncated, so the lookup is
    // repeated with more room: 10, then 21, then 32.
    if (length == capacity) {  // may be cut short
      capacity += 11;
      continue;
    }
    for (int i = 0; i < length; ++i) {
      char c = buffer.c_str()[i];
      // Folds only ASCII letters, independent of the locale; other bytes pass unchanged.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      result->append(1, c);
    }
    return result;
  }
}

// The other principal's handle must be an X509_NAME too, since the cast does not check it.
bool Principal::operator==(X509::Principal const& other) const {
  return m_Binding.fn().X509_NAME_cmp(m_Name, static_cast<X509_NAME const*>(other.getHandle())) == 0;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
