#include "Interfaces/VELQOR/Connection/Profile.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

namespace {

using namespace VELQOR;

// Connections as an environment's storage lists them.
struct Connections : ProfileConnectionStorage {
  // Plain pointers that are not owned here, so the profiles must live as long as this list is
  // attached to an environment.
  std::vector<ConnectionProfile*> profiles;
  void forEachConnectionProfile(void (*visit)(ConnectionProfile&, void*), void* context) override {
    for (auto* p : profiles) visit(*p, context);
  }
};

// Statements that count one execute each time they are asked, once per execute.
struct ProfileStatements : ProfileStatementList {
  std::uint64_t pendingExecutes = 0;
  void submitStatementCounters(std::uint64_t* target) override {
    // Adds to the target, which may already hold counts, and then clears the source. With one
    // pending execute the first call adds 1 and the next adds 0.
    target[VELQOR_EXECUTECOUNT] += pendingExecutes;
    pendingExecutes = 0;
  }
  // There are no Statement objects behind this list, only the number above, so there is nothing to
  // visit.
  void forEachStatement(void (*)(Statement&, void*), void*) override {}
};

// One environment with one connection with statements.
struct Counted {
  // Links the levels from the bottom up: statements to connection, connection to list, list to
  // environment. These links are addresses of members, which stay valid because a Counted can be
  // neither copied nor moved.
  explicit Counted(Runtime& runtime) : environment(std::make_unique<Environment>(runtime)) {
    connection.setStatementList(&statements);
    connections.profiles = {&connection};
    environment->getProfile().setConnectionStorage(&connections);
  }
  ~Counted() {
    // Detaches the list first, so the environment no longer visits the connection while it is
    // being destroyed.
    if (environment) environment->getProfile().setConnectionStorage(nullptr);
  }
  ProfileStatements statements;
  ConnectionProfile connection;
  Connections connections;
  // Declared last and therefore destroyed first, while the connection and statements it was linked
  // to still exist.
  std::unique_ptr<Environment> environment;
};

TEST(Profile, CollectsEachCountOnceThroughEveryLevel) {
  Runtime& runtime = *GetClientRuntime();
  Profile profile(runtime);
  profile.reset();  // whatever earlier tests left behind
  Counted counted(runtime);

  // Each level gets a different counter, so a wrong total shows which level was missed or counted
  // twice.
  counted.statements.pendingExecutes = 1;
  counted.connection.counters()[VELQOR_COMMITCOUNT] = 2;
  counted.environment->getProfile().counters()[VELQOR_SENDSIZE] = 100;
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_EXECUTECOUNT), 1u);
  EXPECT_EQ(profile.getCounter(VELQOR_COMMITCOUNT), 2u);
  EXPECT_EQ(profile.getCounter(VELQOR_SENDSIZE), 100u);

  // One more execute between two collections is added once.
  counted.statements.pendingExecutes = 1;
  profile.collect();
  // The second collection finds nothing pending, so the execute count goes from 1 to 2 and not to
  // 3.
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_EXECUTECOUNT), 2u);
  EXPECT_EQ(profile.getCounter(VELQOR_COMMITCOUNT), 2u);
  // The total still holds the 2 commits while the connection reads 0: the count was moved up, not
  // copied.
  EXPECT_EQ(counted.connection.getCounter(VELQOR_COMMITCOUNT), 0u);
  EXPECT_EQ(counted.environment->getProfile().getCounter(VELQOR_SENDSIZE), 0u);

  profile.reset();
  // The loop runs one past the last counter on purpose. There are 41 counters, 0 to 40, and index
  // 41 must read as 0 just like -1 below.
  for (int i = 0; i <= 41; ++i) {
    EXPECT_EQ(profile.getCounter(static_cast<VELQOR_ProfileCountValues>(i)), 0u) << getProfileCounterName(i);
  }
  EXPECT_EQ(profile.getCounter(static_cast<VELQOR_ProfileCountValues>(-1)), 0u);
}

TEST(Profile, AllocationCountsAreSetAnewOnlyWhenAnEnvironmentAnswers) {
  Runtime& runtime = *GetClientRuntime();
  Profile profile(runtime);
  profile.reset();
  // Held by pointer so that the environment can be ended in the middle of the test.
  auto counted = std::make_unique<Counted>(runtime);
  counted->environment->getProfile().counters()[VELQOR_ALLOCATECOUNT] = 5;
  counted->environment->getProfile().counters()[VELQOR_DEALLOCATECOUNT] = 3;
  counted->environment->getProfile().counters()[VELQOR_FETCHROWCOUNT] = 7;
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_ALLOCATECOUNT), 5u);
  EXPECT_EQ(profile.getCounter(VELQOR_DEALLOCATECOUNT), 3u);

  profile.collect();  // the environment reports no allocations now
  // Set anew from 5 to 0, while the fetched rows, which are summed, stay at 7 + 0.
  EXPECT_EQ(profile.getCounter(VELQOR_ALLOCATECOUNT), 0u);
  EXPECT_EQ(profile.getCounter(VELQOR_FETCHROWCOUNT), 7u);

  counted->environment->getProfile().counters()[VELQOR_ALLOCATECOUNT] = 4;
  // Gives 4, where adding up would have given 5 + 0 + 4 = 9.
  profile.collect();
  counted.reset();
  // Without an environment nothing changes, not even the allocation counts.
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_ALLOCATECOUNT), 4u);
  EXPECT_EQ(profile.getCounter(VELQOR_FETCHROWCOUNT), 7u);
}

TEST(Profile, CountsOfAnEnvironmentThatWentAreNotLost) {
  Runtime& runtime = *GetClientRuntime();
  Profile profile(runtime);
  profile.reset();
  {
    // This environment ends before any collect(), so its 3 rollbacks can reach the profile only if
    // they are handed on when it is destroyed.
    Counted counted(runtime);
    counted.environment->getProfile().counters()[VELQOR_ROLLBACKCOUNT] = 3;
  }
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_ROLLBACKCOUNT), 3u);
  // The counts left behind are also taken over just once, otherwise this would read 6.
  profile.collect();
  EXPECT_EQ(profile.getCounter(VELQOR_ROLLBACKCOUNT), 3u);
}

TEST(Profile, EveryCounterHasItsName) {
  const char* expected[] = {"ALLOCATECOUNT",
                            "DEALLOCATECOUNT",
                            "CONNECTIONCOUNT",
                            "COMMITCOUNT",
                            "ROLLBACKCOUNT",
                            "SETISOLATIONCOUNT",
                            "SENDCOUNT",
                            "SENDSIZE",
                            "RECEIVESIZE",
                            "CANCELCOUNT",
                            "STATEMENTCOUNT",
                            "PREPAREDSTATEMENTCOUNT",
                            "NOTSELECTFETCHOPTIMIZED",
                            "DROPPARSEIDCOUNT",
                            "DROPCURSORCOUNT",
                            "DROPLONGDESCCOUNT",
                            "PREPARECOUNT",
                            "PARSEINFOHITCOUNT",
                            "PARSINFOMISSCOUNT",
                            "PARSEAGAINCOUNT",
                            "PARSEINFOSQUEEZECOUNT",
                            "EXECUTECOUNT",
                            "INSERTCOUNT",
                            "UPDATECOUNT",
                            "SELECTCOUNT",
                            "CALLDBPROCEDURECOUNT",
                            "DELETECOUNT",
                            "FETCHCOUNT",
                            "SQLERRORCOUNT",
                            "ROWNOTFOUNDCOUNT",
                            "FETCHROWCOUNT",
                            "DATAREADSIZE",
                            "DATAWRITESIZE",
                            "LONGDATAREADSIZE",
                            "LONGDATAWRITESIZE",
                            "DISTRIBUTEDTRANSCOUNT",
                            "WIRESENDSIZE",
                            "WIRERECEIVESIZE",
                            "RECEIVECOUNT",
                            "COMMANDINFOPARTCOUNT",
                            "SECONDARYFALLBACK"};
  // Stops the build when a counter is added without its name here. The list is in the order of the
  // counter values, since the index is what connects the two.
  static_assert(sizeof expected / sizeof *expected == PROFILE_COUNTER_COUNT);
  for (int i = 0; i < int(PROFILE_COUNTER_COUNT); ++i) {
    EXPECT_STREQ(getProfileCounterName(i), expected[i]) << i;
  }
  // An index outside the range gives a printable text and not null, so a caller can stream it
  // unchecked, as the loop over 0 to 41 above does.
  EXPECT_STREQ(getProfileCounterName(41), "UNKNOWN");
  EXPECT_STREQ(getProfileCounterName(-1), "UNKNOWN");
}

}  // namespace
