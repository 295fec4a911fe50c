#pragma once
// Version texts of the call interface and of the connectivity library beneath it.

namespace kintar {

inline constexpr const char* CLIENT_VERSION = "libkintarQDX 2.07.026.1615432668";

}  // namespace kintar
