#pragma once
// The connect properties of a logical connection: text values under keys that
// are upper-cased when stored and looked up (except the variable name after a
// leading "SESSIONVARIABLE:"), with a few alternative names mapped onto their
// canonical keys. Values keep their own encoding. Every value is wiped before
// its memory is released, since some of them are passwords; sensitive values
// are traced as "***".

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/VELQOR/Transport/KeyIndex.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "api/Communication/Protocol/DistributionMode.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

struct ConnectPropertyAlias {
  const char* alias;
  const char* key;
};
extern const ConnectPropertyAlias connectPropertyAlias[9];

class ConnectProperties : public Runtime::PropertyMap {
 public:
  using String = mion::basic_string<char, mion::char_traits<char>>;
  using Encoding = VELQOR_StringEncodingType::Encoding;

  static const char* const SENSITIVE_PROPERTIES[9];

  explicit ConnectProperties(mion::allocator& allocator);
  ConnectProperties(const ConnectProperties& other, mion::allocator& allocator);
  ConnectProperties(const ConnectProperties& other);
  ConnectProperties& operator=(const ConnectProperties&) = delete;
  ~ConnectProperties() override;

  // The runtime's view: get(key, nullptr).
  [[nodiscard]] const char* getProperty(const char* key) const override;

  [[nodiscard]] virtual const char* get(const char* key, const char* defaultValue) const;
  // A null or empty value removes the key.
  virtual void put(const char* key, const char* value);
  // Normalised key only: no alias lookup.
  virtual void erase(const char* key);
  virtual void clear();
  virtual void setProperty(const char* key, const void* value, Encoding encoding, bool verbatim, bool eraseIfEmpty);
  // length: bytes, or EncodedString::NullTerminated.
  virtual void setProperty(const char* key, const void* value, std::int64_t length, Encoding encoding, bool verbatim,
                           bool eraseIfEmpty);
  void setProperty(const char* key, const EncodedString& value, bool verbatim);

  // The stored bytes, zero-terminated in the value's encoding; an empty value reads as absent.
  [[nodiscard]] const char* getProperty(const char* key, const char* defaultValue, bool verbatim = false) const;
  [[nodiscard]] const EncodedString* getEncodedProperty(const char* key, bool verbatim = false) const;
  [[nodiscard]] bool containsProperty(const char* key, bool verbatim = false) const;
  [[nodiscard]] bool getBooleanProperty(const char* key, bool defaultValue) const;
  [[nodiscard]] bool testBooleanProperty(const char* value, bool defaultValue) const;
  [[nodiscard]] bool isPropertySetExplicitlyFalse(const char* key) const;
  [[nodiscard]] std::uint32_t getUInt4Property(const char* key, std::uint32_t defaultValue) const;
  // Sets length to 16 for a "SESSIONVARIABLE:" key, else to the key's length.
  void findSessionVariable(const char* key, std::size_t& length) const;

  [[nodiscard]] std::size_t size() const noexcept { return m_properties.size(); }
  // Every property in key order: visit(stored key, value).
  template <class Visit>
  void forEachProperty(Visit&& visit) const {
    for (const auto& entry : m_properties) visit(entry.first, entry.second.text);
  }
  [[nodiscard]] static bool isSensitiveProperty(const EncodedString& key);
  void trace(mion::basic_ostream<char, mion::char_traits<char>>& stream) const;

  [[nodiscard]] static Communication::Protocol::DistributionMode StringToDistributionMode(const char* text);
  [[nodiscard]] static const char* DistributionModeToString(Communication::Protocol::DistributionMode mode);

  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 protected:
  // Wiped before release.
  struct Value {
    EncodedString text;
    explicit Value(mion::allocator& allocator);
    Value(const Value& other, mion::allocator& allocator);
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();
    void wipe() noexcept;
  };
  using Map = mion::map<String, Value>;

  [[nodiscard]] String normalise(const char* key, bool verbatim) const;
  // The key as looked up: the first characters to upper-case are all, the
  // "SESSIONVARIABLE:" prefix only, or none (verbatim).
  [[nodiscard]] static KeyProbe probe(const char* key, bool verbatim) noexcept;
  [[nodiscard]] const Value* find(const char* key, bool verbatim) const;
  [[nodiscard]] const Value* find(const KeyProbe& key) const noexcept;
  void eraseEntry(Map::value_type& entry) noexcept;

  mion::allocator& m_allocator;
  Map m_properties;
  KeyIndex<Map::value_type> m_index;
};

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const ConnectProperties& properties);

}  // namespace VELQOR
