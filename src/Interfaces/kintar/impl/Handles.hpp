#pragma once
// Where the public header's opaque handle types meet the objects behind them:
// a handle is a plain pointer to the object of the same name, so handles pass
// both ways without casts. Every exported function includes this header.

#include "Interfaces/kintar/impl/InterfaceContext.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace kintar {

// The context of the functions without a context argument; null when there is none.
inline kintar_interface_context* globalContext() noexcept { return GlobalAPI; }

}  // namespace kintar
