#pragma once

// Where crypto code writes its diagnostic records until the trace topics exist.
// The trace layer installs a sink for the topic "Crypto"; without one nothing is
// formatted or written.

namespace Crypto {
namespace TraceHook {

// Levels as the basis trace topics count them.
enum Level : int { LevelError = 1, LevelWarning = 2, LevelInfo = 3, LevelDebug = 5 };

using Sink = void (*)(int level, char const* file, int line, char const* text);

// Installs the sink and the topic level it honours (null removes it).
void install(Sink sink, int topicLevel);

// True when a record of this level would be written.
bool active(int level);

// Writes one record when active; the text is taken as is.
void write(int level, char const* file, int line, char const* text);

} // namespace TraceHook
} // namespace Crypto

#define CRYPTO_TRACE(level, text)                                                  \
    do {                                                                           \
        if (::Crypto::TraceHook::active(level))                                    \
            ::Crypto::TraceHook::write((level), __FILE__, __LINE__, (text));       \
    } while (0)
