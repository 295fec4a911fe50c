#pragma once
// The library's version as the server and the client info see it.

namespace VELQOR::BuildInfo {

inline constexpr const char* SHORT_VERSION = "2.7.26";

}  // namespace VELQOR::BuildInfo
