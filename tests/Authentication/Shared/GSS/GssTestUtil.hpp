/*
 * Gives the GSS tests the library's allocator and copies its strings into std::string for easy
 * comparison.
 */
#pragma once

#include <string>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace GssTest {

inline mion::allocator& alloc() { return Authentication::getAllocator(); }

inline std::string str(mion::basic_string<char> const& s) { return std::string(s.data(), s.size()); }

}  // namespace GssTest
