#pragma once
// Communication URI texts for transport tests, written the way a physical
// connection writes them.

#include <string>
#include <utility>
#include <vector>

#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "mio/base/impl/allocator.hpp"

namespace qesa::test {

inline std::string uriText(const std::string& address,
                           const std::vector<std::pair<const char*, const char*>>& arguments = {}) {
  VELQOR::ConnectionURI::String text(mion::allocator::global_allocator());
  VELQOR::ConnectionURI::appendPrefix(text, address.c_str());
  for (const auto& [name, value] : arguments) VELQOR::ConnectionURI::appendArgument(text, name, value);
  return std::string(text.c_str(), text.size());
}

}  // namespace qesa::test
