#pragma once
// The library's version as the server, the client info and the call interface see it.

namespace VELQOR::BuildInfo {

inline constexpr const char* SHORT_VERSION = "2.7.26";
inline constexpr const char* LIBRARY_VERSION = "libVELQORQDX 2.7.26.1615432668";
// Four numbers without a name: the client version the logon sends.
inline constexpr const char* SIMPLE_VERSION = "2.7.26.1615432668";

}  // namespace VELQOR::BuildInfo
