/*
 * Checks how environments are listed on their runtime and how profile counts travel from
 * statements through connections to the environment and on to the process. Releasing a connection
 * adds its counters to the environment's profile, and an environment that ends hands over what it
 * still holds. The list and the process counters outlive a single test, so the tests compare them
 * with a reading taken beforehand. Two small fakes let the collection run without real
 * connections.
 */
#include "Interfaces/VELQOR/Connection/Environment.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

namespace {

using VELQOR::Environment;

// The callback is a plain function pointer, so the lambda captures nothing and gets the vector
// through the void pointer.
std::vector<Environment*> environmentsOf(VELQOR::Runtime& runtime) {
  std::vector<Environment*> seen;
  Environment::forEachEnvironment(
      runtime, [](Environment& e, void* out) { static_cast<std::vector<Environment*>*>(out)->push_back(&e); }, &seen);
  return seen;
}

TEST(Environment, EnvironmentsAreListedWhileTheyLive) {
  VELQOR::Runtime& runtime = *VELQOR::GetClientRuntime();
  const std::size_t before = environmentsOf(runtime).size();
  // On the heap so that it can end before second, which shows that removing an earlier entry
  // leaves the later one listed.
  auto* first = new Environment(runtime);
  Environment second(runtime);
  std::vector<Environment*> seen = environmentsOf(runtime);
  ASSERT_EQ(seen.size(), before + 2);
  // New environments are appended, so the two follow the ones that were there before, in order of
  // creation.
  EXPECT_EQ(seen[before], first);
  EXPECT_EQ(seen[before + 1], &second);
  EXPECT_NE(&first->getLocationManager(), &second.getLocationManager());
  delete first;
  seen = environmentsOf(runtime);
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(), &second);
}

TEST(Environment, ReleasedConnectionHandsItsCountersIn) {
  VELQOR::Runtime& runtime = *VELQOR::GetClientRuntime();
  const std::uint64_t processBefore = Environment::getProcessProfileCounters()[VELQOR::VELQOR_CONNECTIONCOUNT];
  {
    Environment environment(runtime);
    VELQOR::Connection* connection = environment.getConnection();
    ASSERT_NE(connection, nullptr);
    connection->counters()[0] = 5;
    connection->counters()[1] = 7;
    environment.releaseConnection(connection);
    // Releasing null is allowed and leaves the counts checked below unchanged.
    environment.releaseConnection(nullptr);
    EXPECT_EQ(environment.getProfile().getCounter(VELQOR::VELQOR_ALLOCATECOUNT), 5u);
    EXPECT_EQ(environment.getProfile().getCounter(VELQOR::VELQOR_DEALLOCATECOUNT), 7u);
    EXPECT_EQ(environment.getProfile().getCounter(VELQOR::VELQOR_CONNECTIONCOUNT), 1u);

    std::uint64_t target[VELQOR::PROFILE_COUNTER_COUNT] = {};
    environment.getProfile().collectCounters();  // no storage: nothing changes
    // Submitting moves the counts: they are added to the target and cleared in the profile.
    environment.getProfile().submitCounters(target);
    environment.getProfile().submitCounters(target);  // the second adds zeros
    EXPECT_EQ(target[0], 5u);
    EXPECT_EQ(target[1], 7u);
    // Gives the emptied profile a new connection count of 1 to hand over at the end of the scope.
    environment.releaseConnection(environment.getConnection());
  }
  // The environment handed the rest to the process when it went.
  EXPECT_EQ(Environment::getProcessProfileCounters()[VELQOR::VELQOR_CONNECTIONCOUNT], processBefore + 1);
}

// Holds plain pointers and owns nothing, so the profiles must live as long as they are visited.
struct Storage : VELQOR::ProfileConnectionStorage {
  std::vector<VELQOR::ConnectionProfile*> profiles;
  void forEachConnectionProfile(void (*visit)(VELQOR::ConnectionProfile&, void*), void* context) override {
    for (auto* p : profiles) visit(*p, context);
  }
};

struct Statements : VELQOR::ProfileStatementList {
  // Adds to the target and does not assign, as other sources count into the same array.
  void submitStatementCounters(std::uint64_t* target) override { target[VELQOR::VELQOR_EXECUTECOUNT] += 3; }
  void forEachStatement(void (*)(VELQOR::Statement&, void*), void*) override {}
};

TEST(EnvironmentProfile, CollectsFromStatementsThroughConnections) {
  VELQOR::EnvironmentProfile profile;
  Storage storage;
  profile.setConnectionStorage(&storage);
  profile.collectCounters();  // empty storage
  EXPECT_EQ(profile.getCounter(VELQOR::VELQOR_EXECUTECOUNT), 0u);

  VELQOR::ConnectionProfile a, b;
  Statements statements;
  // Profile a has counts only through its statement list, b only in its own counters, so both ways
  // are covered.
  a.setStatementList(&statements);
  b.counters()[VELQOR::VELQOR_COMMITCOUNT] = 2;
  storage.profiles = {&a, &b};
  profile.collectCounters();
  EXPECT_EQ(profile.getCounter(VELQOR::VELQOR_EXECUTECOUNT), 3u);
  EXPECT_EQ(profile.getCounter(VELQOR::VELQOR_COMMITCOUNT), 2u);
  // Collecting clears the source, so a later collection does not count the 2 commits again.
  EXPECT_EQ(b.getCounter(VELQOR::VELQOR_COMMITCOUNT), 0u);
}

TEST(Environment, TraceOptionsComeBackAsTraceKeysOnly) {
  Environment environment(*VELQOR::GetClientRuntime());
  VELQOR::ConnectProperties properties(mion::allocator::global_allocator());
  // Put in only to see it disappear: the call does not keep what the caller's properties held.
  properties.put("USER", "x");
  environment.getTraceOptions(properties);
  EXPECT_FALSE(properties.containsProperty("USER"));
}

}  // namespace
