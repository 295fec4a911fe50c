#pragma once

#include <string>

#include "Interfaces/VELQOR/Packet/SessionVariableCacheDelta.hpp"

namespace session_variable_test {

// "name=value" per change in map order, "name=-" for an unset one.
inline std::string describe(const VELQOR::SessionVariableCacheDelta& delta) {
  std::string out;
  for (const auto& [name, change] : delta.getVariablesChanged()) {
    if (!out.empty()) out += ' ';
    out.append(name.data(), name.size());
    out += '=';
    out += change.isSet ? std::string(change.value.data(), change.value.size()) : std::string("-");
  }
  return out;
}

}  // namespace session_variable_test
