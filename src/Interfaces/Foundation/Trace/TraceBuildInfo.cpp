/*
 * Keeps one process-wide pointer to the build texts; release on store and acquire on load let a
 * reader see texts filled in before installation, and null restores the defaults.
 */
#include "Interfaces/Foundation/Trace/TraceBuildInfo.hpp"

#include <atomic>

namespace VELQOR {

namespace {

const TraceBuildInfo DefaultBuildInfo = {"QESA client library", "Linux", "x86_64", __DATE__ " " __TIME__, "main"};
std::atomic<const TraceBuildInfo*> g_buildInfo{&DefaultBuildInfo};

}  // namespace

const TraceBuildInfo& getTraceBuildInfo() noexcept { return *g_buildInfo.load(std::memory_order_acquire); }

void setTraceBuildInfo(const TraceBuildInfo* info) noexcept {
  g_buildInfo.store(info != nullptr ? info : &DefaultBuildInfo, std::memory_order_release);
}

}  // namespace VELQOR
