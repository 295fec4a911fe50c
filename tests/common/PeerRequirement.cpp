/*
 * Turns two environment values into the choice between failing and skipping a test.
 */
#include "common/PeerRequirement.hpp"

#include <cstdlib>
#include <cstring>

namespace qesa::test {

bool peersRequired(const char* ci, const char* requirePeers) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0; };
  // CI counts only as "true" or "1"; for requirePeers "yes" counts, "0" and "" do not.
  return (ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0)) || set(requirePeers);
}

bool peersRequired() { return peersRequired(std::getenv("CI"), std::getenv("QESA_REQUIRE_PEERS")); }

}  // namespace qesa::test
