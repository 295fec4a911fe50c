#pragma once
// Public handle of a connect property set. It owns its set; when memory for
// the set or for a value runs out the set is dropped, and the handle reads as
// empty from then on (connect answers that with the memory error).

#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class ConnectProperties;

class VELQOR_EXPORT VELQOR_ConnectProperties {
 public:
  VELQOR_ConnectProperties();
  VELQOR_ConnectProperties(const VELQOR_ConnectProperties& other);
  VELQOR_ConnectProperties& operator=(const VELQOR_ConnectProperties& other);
  ~VELQOR_ConnectProperties();

  // A zero-terminated ASCII value; an empty value removes the key.
  void setProperty(const char* key, const char* value);
  // The value, or defaultValue when the key is not set or the set is gone.
  [[nodiscard]] const char* getProperty(const char* key, const char* defaultValue = nullptr) const;
  void eraseProperty(const char* key);

  // The set behind the handle; null after a failed allocation.
  [[nodiscard]] ConnectProperties* getImplementation() const noexcept { return m_properties; }

 private:
  void drop_() noexcept;

  ConnectProperties* m_properties = nullptr;
};

}  // namespace VELQOR
