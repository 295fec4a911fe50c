#pragma once

#include "Crypto/Shared/Provider/Type.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace mion {
class allocator;
}

namespace Crypto {

// The settings TLS contexts are made from. For now it carries what the provider
// lookup and the default configuration need: the provider type and the stores.
class Configuration {
 public:
  explicit Configuration(mion::allocator& allocator);
  Configuration(Configuration const&) = delete;
  Configuration& operator=(Configuration const&) = delete;
  virtual ~Configuration() = default;

  Provider::Type getProviderType() const { return m_ProviderType; }
  Provider::Type getProviderTypeNoThrow() const { return m_ProviderType; }
  void setProviderType(Provider::Type type);

  mion::basic_string<char> const& getExternalKeyStoreName() const { return m_ExternalKeyStoreName; }
  void setExternalKeyStoreName(char const* name);
  mion::basic_string<char> const& getExternalTrustStoreName() const { return m_ExternalTrustStoreName; }
  void setExternalTrustStoreName(char const* name);
  mion::basic_string<char> const& getInternalKeyStoreName() const { return m_InternalKeyStoreName; }
  void setInternalKeyStoreName(char const* name);
  mion::basic_string<char> const& getInternalTrustStoreName() const { return m_InternalTrustStoreName; }
  void setInternalTrustStoreName(char const* name);

  // Where the secure-storage key files are; nothing in the client reads it.
  mion::basic_string<char> const& getPathToVKSTKeyFiles() const { return m_PathToVKSTKeyFiles; }
  void setPathToVKSTKeyFiles(char const* path);

  bool aklFipsEnabled() const { return m_AklFipsEnabled; }
  void setAklFipsEnabled(bool enabled);

  // Provider type 2 and its store names, under SECUDIR when it is set.
  void setAKLDefaults();

  mion::allocator& getAllocator() const { return m_Allocator; }

 private:
  mion::allocator& m_Allocator;
  Provider::Type m_ProviderType;
  mion::basic_string<char> m_ExternalKeyStoreName;
  mion::basic_string<char> m_ExternalTrustStoreName;
  mion::basic_string<char> m_InternalKeyStoreName;
  mion::basic_string<char> m_InternalTrustStoreName;
  mion::basic_string<char> m_PathToVKSTKeyFiles;
  bool m_AklFipsEnabled;
};

}  // namespace Crypto
