#pragma once
// The process's one client runtime, over which an application makes its
// environment: VELQOR_Environment environment(*VELQOR::GetClientRuntime()).
// Part of the shipped interface, visible despite the library's hidden default.

namespace VELQOR {

class Runtime;

// Builds the runtime on the first call, from any thread (concurrent first
// callers wait for the one construction); the arguments are ignored.
__attribute__((visibility("default"))) Runtime* GetClientRuntime(char* unused = nullptr, int unusedLength = 0);
// The same runtime: there is one for all threads.
__attribute__((visibility("default"))) Runtime* GetSingleThreadClientRuntime(char* unused = nullptr,
                                                                             int unusedLength = 0);

}  // namespace VELQOR

// Destroys the runtime in place (before the library is unloaded) and frees
// the request buffers the process keeps; a later GetClientRuntime builds a new
// one. Environments still made over it are not touched: release them first.
extern "C" __attribute__((visibility("default"))) void VELQOR_DetachDynamicLibrary();
