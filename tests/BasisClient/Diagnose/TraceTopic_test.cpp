/*
 * Checks the conversions between trace levels and their letters and names, the boot level taken
 * from the environment, and the registry of topics. Topics enter the registry through init or
 * their first level change and leave it through destroy. The registry refers to the topic objects
 * themselves, so tests that register local topics destroy them before the scope ends. Failed
 * conversions and lookups are checked by their expanded exception text.
 */
#include "BasisClient/Diagnose/TraceTopic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using namespace Diagnose;

// Each level from -3 to 7 must survive the trip to a letter and back. The values 8 and -4 lie just
// outside that range and must throw.
TEST(TraceLevel, LettersBothWays) {
  EXPECT_EQ(TraceTopic::levelToChar(Interface), 'a');
  EXPECT_EQ(TraceTopic::levelToChar(InterfaceFull), 'A');
  EXPECT_EQ(TraceTopic::levelToChar(Default), '.');
  for (int l = -3; l <= 7; ++l)
    EXPECT_EQ(TraceTopic::charToLevel(TraceTopic::levelToChar(static_cast<TraceLevel>(l))), l);
  for (int bad : {8, -4}) {
    try {
      TraceTopic::levelToChar(static_cast<TraceLevel>(bad));
      // Reached just when the call above did not throw, which fails the test without leaving the
      // loop.
      ADD_FAILURE() << bad;
    } catch (const mion::exception& e) {
      EXPECT_TRUE(e.is_identified_by(Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR()));
      EXPECT_EQ(systest::expanded(e), "Unknown TraceLevel: " + std::to_string(bad));
    }
  }
  try {
    TraceTopic::charToLevel('x');
    ADD_FAILURE();
  } catch (const mion::exception& e) {
    EXPECT_EQ(systest::expanded(e), "Unknown TraceLevel String: x");
  }
}

// A text matches, whatever its case, if it is the leading part of a level name, and the first
// match in a fixed order wins. So "In" gives Info, while "Int" no longer fits that and gives
// Interface. The empty text fits any name and gives Default, as does "De", which could also have
// been Debug. A text that fits none gives Undefined.
TEST(TraceLevel, TextsMatchByLeadingPartInFixedOrder) {
  struct Row {
    const char* text;
    std::size_t length;
    TraceLevel expected;
  };
  const Row rows[] = {{"interfacefull", 13, InterfaceFull},
                      {"Interface", 9, Interface},
                      {"In", 2, Info},
                      {"", 0, Default},
                      {"De", 2, Default},
                      {"deb", 3, Debug},
                      {"Int", 3, Interface},
                      {"verbose", 7, Undefined},
                      {"DEBUGFULL", 9, DebugFull}};
  for (const Row& r : rows) EXPECT_EQ(TraceTopic::stringToLevel(r.text, r.length), r.expected) << r.text;
  // This variant raises Debug to DebugFull, unlike stringToLevel, which leaves "deb" at Debug.
  EXPECT_EQ(TraceTopic::stringToLevelAdjustDebug("debug", 5), DebugFull);
  EXPECT_FALSE(TraceTopic::isValidTraceLevelString("Undefined", 9));
  EXPECT_TRUE(TraceTopic::isValidTraceLevelString("warning", 7));
  EXPECT_STREQ(TraceTopic::levelToString(InterfaceFull), "InterfaceFull");
  // An unknown level gives a fixed text here, where levelToChar throws.
  EXPECT_STREQ(TraceTopic::levelToString(static_cast<TraceLevel>(11)), "Invalid Level");
}

// The argument is the fallback: it is returned when the variable is missing and also when it holds
// "Undefined", while a usable name overrides it.
TEST(TraceLevel, BootLevelFromEnvironment) {
  ::setenv("QDX_BOOT_TRACE_LEVEL", "info", 1);
  EXPECT_EQ(impl::getStartUpTraceLevelFromEnv(Error), Info);
  ::setenv("QDX_BOOT_TRACE_LEVEL", "Undefined", 1);
  EXPECT_EQ(impl::getStartUpTraceLevelFromEnv(Error), Error);
  ::unsetenv("QDX_BOOT_TRACE_LEVEL");
  EXPECT_EQ(impl::getStartUpTraceLevelFromEnv(Warning), Warning);
}

// Has a level of 7 but no key, so a test can show that the missing key alone keeps it inactive.
TraceTopic g_nokey = {{7, nullptr, "no key", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};

// Two lookups with different rules: findByKey compares case and returns null for a miss, while
// lookup by name ignores case.
TEST(TraceTopicRegistry, BasisTopicIsRegisteredAtLoad) {
  EXPECT_EQ(DiagTopic::findByKey("BasisClient"), &TRACE_BASIS);
  EXPECT_EQ(&TraceTopic::getTraceTopicByName("basisclient"), &TRACE_BASIS);
  EXPECT_EQ(DiagTopic::findByKey("basisclient"), nullptr);
  EXPECT_TRUE(TraceTopic::hasTraceTopic("BASISCLIENT"));
}

// Both topics share one key, and the lookup finds the one registered last. Destroying that one
// clears its key and uncovers the older entry, and destroying the older one leaves the key
// unknown.
TEST(TraceTopicRegistry, DuplicatesAreKeptNewestFirstAndDestroyUnlinks) {
  TraceTopic g_first = {{0, "QesaTestDup", "first", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
  TraceTopic g_second = {{0, "QesaTestDup", "second", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
  g_first.init();
  g_second.init();
  EXPECT_EQ(DiagTopic::findByKey("QesaTestDup"), &g_second);
  g_second.destroy();
  EXPECT_EQ(g_second.getKey(), nullptr);
  EXPECT_EQ(DiagTopic::findByKey("QesaTestDup"), &g_first);
  g_first.destroy();
  EXPECT_EQ(DiagTopic::findByKey("QesaTestDup"), nullptr);
  // By name, a miss throws instead of returning null.
  try {
    TraceTopic::getTraceTopicByName("QesaTestDup");
    ADD_FAILURE();
  } catch (const mion::exception& e) {
    EXPECT_EQ(systest::expanded(e), "Unknown TraceTopic: QesaTestDup");
  }
}

TEST(TraceTopicRegistry, TopicWithoutKeyIsNeverActive) {
  g_nokey.init();
  EXPECT_FALSE(g_nokey.isActive(Fatal));
  // A null key finds nothing, even though a topic with a null key has just been initialised.
  EXPECT_EQ(DiagTopic::findByKey(nullptr), nullptr);
}

// The topic is not initialised first, so setting its level has to register it too. The call
// returns the level before the change, here Fatal for a topic set up with 0. At Debug, Info passes
// and DebugFull does not.
TEST(TraceTopicRegistry, SetGlobalLevelInitialisesAndSwaps) {
  TraceTopic lazy = {{0, "QesaTestLazy", "lazy", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
  EXPECT_EQ(lazy.setGlobalTraceLevel(Debug), Fatal);
  EXPECT_EQ(lazy.getActiveLevel(), Debug);
  EXPECT_EQ(DiagTopic::findByKey("QesaTestLazy"), &lazy);
  EXPECT_TRUE(lazy.isActive(Info));
  EXPECT_FALSE(lazy.isActive(DebugFull));
  lazy.destroy();
}

// The reader walks the registry while another topic is added and removed 200 times. It must find
// the basis topic in each round, so unlinking a neighbour may not break the search.
TEST(TraceTopicRegistry, LookupsRaceWithRegistrationAndRemoval) {
  static TraceTopic churn = {{0, "QesaTestChurn", "c", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      DiagTopic* t = DiagTopic::findByKey("BasisClient");
      EXPECT_EQ(t, &TRACE_BASIS);
    }
  });
  for (int i = 0; i < 200; ++i) {
    // destroy clears the key, so each round has to pass the kind and key again.
    churn.init(DiagTopic::TraceKind, "QesaTestChurn");
    churn.destroy();
  }
  stop = true;
  reader.join();
}

using TraceTopicDeathTest = ::testing::Test;

// The death check runs in a child process, so the abort does not end the test run. The topic was
// not registered before, which is what makes removing it fatal.
TEST_F(TraceTopicDeathTest, UnregisteringAnUnknownTopicIsFatal) {
  static TraceTopic stray = {{0, "QesaStray", "s", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
  EXPECT_DEATH(DiagTopic::unregisterDiagTopic(stray), "not found in registry");
}

}  // namespace
