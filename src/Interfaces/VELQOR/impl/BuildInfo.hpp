#pragma once
// The version of the connectivity library, as the call interface reports it.

namespace VELQOR::BuildInfo {

inline constexpr const char* LIBRARY_VERSION = "libVELQORQDX 2.7.26.1615432668";

}  // namespace VELQOR::BuildInfo
