#pragma once
// The communication URI through which a physical connection hands its address
// and connect properties to the runtime and the transport:
//   wolk:remote://<address>/<NAME>=<value>&<NAME>=<value>...
// Every name and value is percent-encoded when written and decoded when read,
// so no value can smuggle in a further argument ("x&ENCRYPT=0"). Names are
// kept upper-cased; a name given twice makes the URI invalid.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/KeyIndex.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/map.hpp"

namespace VELQOR {

class ConnectionURI {
 public:
  using String = mion::basic_string<char, mion::char_traits<char>>;

  static const char* const WOLK_SCHEME;

  explicit ConnectionURI(mion::allocator& allocator);
  // Raises ERR_VELQOR_INVALID_COMMUNICATIONURI for a malformed text.
  ConnectionURI(const char* text, mion::allocator& allocator);
  ConnectionURI(const ConnectionURI& other, mion::allocator& allocator);
  ConnectionURI(const ConnectionURI&) = delete;
  ConnectionURI& operator=(const ConnectionURI&) = delete;

  // Fills a fresh object; raises ERR_VELQOR_INVALID_COMMUNICATIONURI.
  void parse(const char* text);

  // Writing side: "wolk:remote://<address>/", then one encoded argument per call.
  static void appendPrefix(String& text, const char* address);
  static void appendArgument(String& text, const char* name, const char* value);
  static void appendArgument(String& text, const char* name, const char* value, std::size_t valueLength);

  [[nodiscard]] const char* getText() const noexcept { return m_text.c_str(); }
  [[nodiscard]] const char* getScheme() const noexcept { return m_scheme.c_str(); }
  [[nodiscard]] const char* getKind() const noexcept { return m_kind.c_str(); }
  // Host and port as written, an IPv6 host in brackets.
  [[nodiscard]] const char* getAddress() const noexcept { return m_address.c_str(); }
  [[nodiscard]] std::size_t getArgumentCount() const noexcept { return m_arguments.size(); }

  // Decoded value of the argument whose name equals the given one upper-cased; null when absent.
  [[nodiscard]] const char* getArgument(const char* name) const;
  // "1", "TRUE", "YES" in any case are true; another present value false; absent the default.
  [[nodiscard]] bool getBooleanArgument(const char* name, bool defaultValue) const;
  // Only a present "0", "FALSE" or "NO".
  [[nodiscard]] bool getExplicitlyFalseBooleanArgument(const char* name) const;
  // Absent, negative or not a number gives the default; 4294967295 and more give 4294967295.
  [[nodiscard]] std::uint32_t getUIntArgument(const char* name, std::uint32_t defaultValue) const;

 private:
  [[noreturn]] void fail(const char* text) const;

  String m_text;
  String m_scheme;
  String m_kind;
  String m_address;
  using Arguments = mion::map<String, String>;
  Arguments m_arguments;
  KeyIndex<Arguments::value_type> m_index;
};

}  // namespace VELQOR
