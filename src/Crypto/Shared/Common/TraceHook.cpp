/*
 * Keeps one process-wide sink and level in atomics, so records can be written while another thread
 * installs a sink.
 */
#include "Crypto/Shared/Common/TraceHook.hpp"

#include <atomic>

namespace Crypto {
namespace TraceHook {

namespace {
std::atomic<Sink> g_sink{nullptr};
std::atomic<int> g_level{-2};
} // namespace

void install(Sink sink, int topicLevel)
{
    // Level before sink: a thread that sees the new sink through the acquire load also sees its
    // level.
    g_level.store(topicLevel, std::memory_order_relaxed);
    g_sink.store(sink, std::memory_order_release);
}

bool active(int level)
{
    return g_sink.load(std::memory_order_acquire) != nullptr && g_level.load(std::memory_order_relaxed) >= level;
}

void write(int level, char const* file, int line, char const* text)
{
    // Loaded once, so the pointer tested is the pointer called.
    Sink sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr && g_level.load(std::memory_order_relaxed) >= level)
        sink(level, file, line, text);
}

} // namespace TraceHook
} // namespace Crypto
