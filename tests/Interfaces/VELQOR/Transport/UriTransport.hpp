#pragma once
// A socket communication made from a location and URI arguments, and the
// number and expanded message of what a call raised.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"
#include "mio/base/impl/exception.hpp"

namespace qesa::test {

using UriArgs = std::vector<std::pair<std::string, std::string>>;

inline std::unique_ptr<VELQOR::SocketCommunication> makeTransport(const std::string& location, const UriArgs& args) {
  mion::allocator& a = mion::allocator::global_allocator();
  VELQOR::ConnectionURI::String uri(a);
  VELQOR::ConnectionURI::appendPrefix(uri, location.c_str());
  for (const auto& [key, value] : args) {
    VELQOR::ConnectionURI::appendArgument(uri, key.c_str(), value.c_str(), value.size());
  }
  VELQOR::ConnectionURI parsed(uri.c_str(), a);
  return std::make_unique<VELQOR::SocketCommunication>(parsed, *VELQOR::GetClientRuntime(), a, nullptr);
}

// The initialization request every transport sends first.
inline const std::string kInitRequest("\xFF\xFF\xFF\xFF\x04\x00\x14\x04\x00\x01\x00\x01\x01\x01", 14);

struct Failure {
  int number = 0;  // 0: nothing was raised
  std::string message;
};

inline Failure failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const mion::exception& e) {
    return {e.error_no(), e.what(mion::allocator::global_allocator()).c_str()};
  }
  return {};
}

}  // namespace qesa::test
