#pragma once
// Tests that need an outside peer (a KDC, microsocks, tinyproxy, the system GSS
// library) skip where it is missing; where the peers are promised (CI=true, or
// QESA_REQUIRE_PEERS set by scripts/test.sh after the install script ran) the
// test fails instead, so a package dropped from the install script cannot hide.

#include <gtest/gtest.h>

#include <string>

namespace qesa::test {

// From the values of CI and QESA_REQUIRE_PEERS (null: not set).
bool peersRequired(const char* ci, const char* requirePeers);
// From this process's environment.
bool peersRequired();

}  // namespace qesa::test

// why: empty when the peer is there, else what is missing.
#define QESA_SKIP_WITHOUT_PEER(why)                              \
  do {                                                           \
    const std::string qesaMissing_ = (why);                      \
    if (!qesaMissing_.empty()) {                                 \
      if (::qesa::test::peersRequired()) FAIL() << qesaMissing_; \
      GTEST_SKIP() << qesaMissing_;                              \
    }                                                            \
  } while (false)
