#pragma once
// The communication URI of a physical connection as the transport reads it:
// the location (host and port as one text) and named arguments, whose names
// compare without regard to case.

#include <cstdint>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ConnectionURI {
 public:
  ConnectionURI(const char* location, mion::allocator& allocator);
  ConnectionURI(const ConnectionURI& other, mion::allocator& allocator);
  ConnectionURI& operator=(const ConnectionURI&) = delete;

  // Replaces an argument of the same name.
  void setArgument(const char* name, const char* value);

  [[nodiscard]] const char* getLocation() const noexcept { return m_location.c_str(); }
  // Null when absent.
  [[nodiscard]] const char* getArgument(const char* name) const noexcept;
  // "1", "TRUE", "YES" in any case are true; another present value false; absent the default.
  [[nodiscard]] bool getBooleanArgument(const char* name, bool defaultValue) const noexcept;
  // Only a present "0", "FALSE" or "NO".
  [[nodiscard]] bool getExplicitlyFalseBooleanArgument(const char* name) const noexcept;
  // Read as a signed 64-bit number: absent or negative gives the default, 4294967295 and more give 4294967295.
  [[nodiscard]] std::uint32_t getUIntArgument(const char* name, std::uint32_t defaultValue) const noexcept;

 private:
  struct Argument {
    mion::basic_string<char> name;
    mion::basic_string<char> value;
  };
  mion::basic_string<char> m_location;
  mion::vector<Argument> m_arguments;
};

}  // namespace VELQOR
