// Shared checks of the by-name facet tests: the error a by-name constructor
// raises, and the catalog being empty again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../core_test_support.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/catalog.hpp"

namespace bynametest {

inline mion::allocator& alloc() { return mion::impl::getMallocAllocator(); }

// Runs make(name) and expects the null-name error for a null name, else the
// kind-3 creation failure for that name.
template <class Make>
void expectRejected(const char* name, Make make) {
  coretest::RecordingHandlers hooks;
  try {
    make(name);
    ADD_FAILURE() << (name ? name : "(null)") << " was accepted";
  } catch (const mion::runtime_error& e) {
    if (name == nullptr) {
      EXPECT_EQ(e.error_no(), 1000021);
      EXPECT_STREQ(e.what(), "Invalid null locale name");
    } else {
      EXPECT_EQ(e.error_no(), 1000088);
      EXPECT_EQ(coretest::expanded(e),
                std::string("Locale error: No platform localization support, unable to create ") + name + " locale");
    }
    e.dump();
  }
}

inline const char* const kRejectedNames[] = {nullptr, "de_DE", "c", "C.UTF-8"};

inline void expectCatalogEmpty() {
  for (int kind = 0; kind < 7; ++kind) {
    EXPECT_EQ(mion::impl::catalogEntries(kind), 0u) << "kind " << kind;
    EXPECT_FALSE(mion::impl::catalogMapExists(kind)) << "kind " << kind;
  }
}

}  // namespace bynametest
