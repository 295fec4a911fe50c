#pragma once
// Every connect-property key the library reads, writes or passes on, with the
// kind of value it takes. Security switches, numbers and key fingerprints are
// checked when a connection connects: a value the library would read as
// something else than was meant (ENCRYPT=on read as false, CONNECTTIMEOUT=-5
// read as 49 days) fails the connect instead. docs/connect-properties.md is
// checked against this list by a test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VELQOR {

enum class ConnectPropertyKind : std::uint8_t {
  Text,      // any text: names, paths, lists, choices read by their own rules
  Flag,      // "1", "TRUE", "YES" (any case) are true, any other text false
  Switch,    // decides security: a true word, or "0", "FALSE", "NO", "OFF"; nothing else
  Number,    // an unsigned number between minimum and maximum; nothing else
  Hashes,    // SHA-256 fingerprints (64 hex digits each) separated by commas; nothing else
  Internal,  // written by the library into its own copies; not for applications
};

struct ConnectPropertyKey {
  const char* key;  // as spelled where it is read; "SESSIONVARIABLE:" is a prefix
  ConnectPropertyKind kind;
  // Numbers: 10 for decimal only, 0 where the reader also takes 0x.. and 0.. forms.
  int base;
  std::uint64_t minimum;
  std::uint64_t maximum;
};

extern const ConnectPropertyKey connectPropertyKeys[];
extern const std::size_t connectPropertyKeyCount;

// The entry of a stored key (case and aliases as the property set has them
// resolved), a "SESSIONVARIABLE:" key included; null for a key the library does
// not know.
[[nodiscard]] const ConnectPropertyKey* findConnectPropertyKey(const char* key) noexcept;

// Whether the key is a security switch (an empty value is kept, and refused at connect).
[[nodiscard]] bool isCheckedSwitch(const char* key) noexcept;

// Switches: 1 for a true word, 0 for a false word, -1 for any other text.
[[nodiscard]] int readSwitch(const char* value) noexcept;

// The SHA-256 fingerprints of a Hashes value, lower case, into out (when
// given); false for any other text. Blanks around an entry are allowed.
[[nodiscard]] bool readFingerprints(const char* value, std::vector<std::string>* out);

// Whether a present value is one the key takes (Text, Flag and Internal take any).
[[nodiscard]] bool isValidConnectPropertyValue(const ConnectPropertyKey& key, const char* value) noexcept;

}  // namespace VELQOR
