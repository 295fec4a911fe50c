// A benchmark's measured section: counted under callgrind (InstructionCount.hpp)
// and timed in the client's CPU (PeerLocation.hpp).
#pragma once

#include <cstdint>

#include "InstructionCount.hpp"
#include "PeerLocation.hpp"

namespace qesa::bench {

// Runs section, adds the client CPU it took to cpu and answers its result.
template <class Section>
auto measured(std::int64_t& cpu, Section&& section) {
  CountedSection counted;
  const std::int64_t before = clientCpuNanoseconds();
  auto result = section();
  cpu += clientCpuNanoseconds() - before;
  return result;
}

}  // namespace qesa::bench
