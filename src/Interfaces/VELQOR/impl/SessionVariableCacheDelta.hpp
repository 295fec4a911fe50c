#pragma once
// Session variables set or unset since they last went to the server.

#include <map>
#include <string>

namespace VELQOR {

class SessionVariableCacheDelta {
 public:
  struct Change {
    std::string value;
    bool isSet = false;  // false: unset
  };
  using Changes = std::map<std::string, Change>;

  void setVariable(const std::string& name, const std::string& value) { m_changes[name] = Change{value, true}; }
  void unsetVariable(const std::string& name) { m_changes[name] = Change{std::string(), false}; }

  bool hasChanges() const noexcept { return !m_changes.empty(); }
  const Changes& getVariablesChanged() const noexcept { return m_changes; }
  void clearVariablesChanged() noexcept { m_changes.clear(); }

 private:
  Changes m_changes;
};

}  // namespace VELQOR
