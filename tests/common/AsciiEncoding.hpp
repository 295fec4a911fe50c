#pragma once

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"

namespace qesa::test {

// Test files take it with `using qesa::test::kAscii;`.
inline constexpr auto kAscii = VELQOR_StringEncodingType::Ascii;

}  // namespace qesa::test
