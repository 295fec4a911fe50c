#include "Interfaces/kintar/impl/InterfaceContext.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/ShortHeapContext.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/AllocationSweep.hpp"

namespace {

constexpr const char* CLIENT = "libkintarQDX 2.07.026.1615432668";

// Every test leaves the interface as it found it: no context, count 0.
class InterfaceContextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (kintar::initCount() > 0) kintar_fini();
    while (kintar::initCount() < 0) kintar_init(nullptr);
    if (GlobalAPI != nullptr) {
      kintar_init(nullptr);
      kintar_fini();
    }
    ASSERT_EQ(GlobalAPI, nullptr);
  }
};

TEST_F(InterfaceContextTest, VersionsBeforeAndAfterInit) {
  EXPECT_STREQ(kintar_get_library_version(), "libVELQORQDX 2.7.26.1615432668");
  char buffer[64];
  EXPECT_EQ(kintar_client_version(buffer, sizeof buffer), 0);
  EXPECT_EQ(kintar_client_version_ex(nullptr, buffer, sizeof buffer), 0);

  ASSERT_EQ(kintar_init(nullptr), 1);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(kintar_client_version(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, CLIENT);
  // strncpy: the rest is zero padding.
  for (std::size_t i = std::strlen(CLIENT); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '\0') << i;
  EXPECT_STREQ(kintar_get_library_version(), "libVELQORQDX 2.7.26.1615432668");

  kintar_fini();
  EXPECT_EQ(kintar_client_version(buffer, sizeof buffer), 0);
  EXPECT_STREQ(kintar_get_library_version(), "libVELQORQDX 2.7.26.1615432668");
}

TEST_F(InterfaceContextTest, ClientVersionIntoShortBuffers) {
  kintar_interface_context* context = kintar_init_ex("short");
  ASSERT_NE(context, nullptr);
  struct Case {
    std::size_t size;
    std::size_t copied;
    bool terminated;
  };
  for (const Case c : {Case{16, 16, false}, Case{32, 32, false}, Case{33, 32, true}, Case{1, 1, false}}) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kintar_client_version_ex(context, buffer, c.size), 1);
    EXPECT_EQ(std::string(buffer, c.copied), std::string(CLIENT, c.copied)) << c.size;
    EXPECT_EQ(buffer[c.copied], c.terminated ? '\0' : 'x') << c.size;
  }
  // Nothing to copy into: refused, and nothing written.
  EXPECT_EQ(kintar_client_version(nullptr, 10), 0);
  EXPECT_EQ(kintar_client_version(nullptr, 0), 1);
  kintar_fini_ex(context);
}

TEST_F(InterfaceContextTest, ApplicationNames) {
  struct Case {
    const char* given;
    const char* name;
    bool describeAfterExecute;
  };
  const Case cases[] = {
      {nullptr, "CAPI", false},
      {"app", "CAPI_app", false},
      {"", "CAPI_", false},
      {"Node.js", "CAPI_Node.js", true},
      {"my Node.js app", "CAPI_my Node.js app", true},
      {"node.js", "CAPI_node.js", false},
  };
  for (const Case& c : cases) {
    kintar_interface_context* context = kintar_init_ex(c.given);
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->getApplicationName(), c.name);
    EXPECT_EQ(context->isDescribeAfterExecute(), c.describeAfterExecute) << c.name;
    kintar_fini();
    EXPECT_EQ(GlobalAPI, nullptr);
  }
}

TEST_F(InterfaceContextTest, CountedInitAndFini) {
  ASSERT_EQ(kintar_init("first"), 1);
  kintar_interface_context* context = GlobalAPI;
  // A second init only counts; its name is ignored.
  EXPECT_EQ(kintar_init_ex("second"), context);
  EXPECT_STREQ(context->getApplicationName(), "CAPI_first");
  kintar_fini();
  EXPECT_EQ(GlobalAPI, context);
  // fini_ex acts on the global context whatever it is given.
  kintar_fini_ex(nullptr);
  EXPECT_EQ(GlobalAPI, nullptr);

  // Unbalanced fini calls make the count negative; only the init that brings
  // it back to exactly 0 is followed by a destroying fini.
  kintar_fini();
  EXPECT_EQ(kintar::initCount(), -1);
  EXPECT_EQ(kintar_init(nullptr), 1);
  EXPECT_EQ(kintar::initCount(), 0);
  EXPECT_NE(GlobalAPI, nullptr);
  // A context living at count 0 goes with the next balanced pair.
  kintar_init(nullptr);
  kintar_fini();
  EXPECT_EQ(GlobalAPI, nullptr);
}

// Every allocation on the way to a connection may fail: the call then answers
// null or a connection, and leaves nothing behind.
TEST(NewConnection, WithoutMemoryIsNull) {
  qesa::test::ShortHeapRuntime runtime;
  {
    kintar_interface_context context(runtime.heap);
    context.runtime = &runtime;
    context.environment = VELQOR::newOnAllocator<VELQOR::VELQOR_Environment>(runtime.heap, runtime);
    ASSERT_NE(context.environment, nullptr);
    ASSERT_TRUE(context.environment->isValid());
    const long allocations = qesa::test::sweepAllocations(runtime.heap, [&](qesa::test::HeapFault fault, long n) {
      kintar_connection* connection = nullptr;
      {
        qesa::test::ShortHeap shortage(runtime.heap, fault, n);
        connection = context.newConnection();
      }
      if (connection != nullptr) context.freeConnection(connection);
    });
    EXPECT_GT(allocations, 1) << "a connection needs more than one allocation";
    EXPECT_EQ(context.connections, nullptr);
  }
  EXPECT_EQ(runtime.heap.live(), 0);
}

}  // namespace
