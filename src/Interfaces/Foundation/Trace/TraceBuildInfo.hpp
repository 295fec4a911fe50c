#pragma once
// Build texts printed in the trace file header. The shipped library installs
// its own at start-up; until then the defaults describe this build.

namespace VELQOR {

struct TraceBuildInfo {
  const char* version;
  const char* systemName;
  const char* architecture;
  const char* buildTime;
  const char* branch;
};

const TraceBuildInfo& getTraceBuildInfo() noexcept;
// info must outlive every trace writer.
void setTraceBuildInfo(const TraceBuildInfo* info) noexcept;

}  // namespace VELQOR
