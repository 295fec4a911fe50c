// A server error that rolled the transaction back (a deadlock): what the
// application is told is the server's own error, once, by the failed call.
// The statements after it run in a new transaction and the commit succeeds
// with only them, as kintar.h and docs/errors.md tell.

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace {

using qesa::test::errorText;

class ServerRollbackTest : public qesa::test::LostSessionBase, public ::testing::Test {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_F(ServerRollbackTest, TheFailedCallCarriesTheServersErrorAndTheCommitStoresOnlyWhatFollowed) {
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  qesa::test::runSql(connection,
                     "SET QESA FAULT 'error code=133 rollback=1 at=EXECUTEDIRECT text=\"transaction rolled back by "
                     "detected deadlock\"'");
  EXPECT_EQ(insert(2), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 133);
  EXPECT_NE(errorText(connection).find("transaction rolled back"), std::string::npos) << errorText(connection);
  ASSERT_EQ(insert(3), 1) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(storedRows(), 1);
  EXPECT_EQ(qesa::test::numberOf(connection, "SELECT SUM(ID) FROM T"), 3);
}

}  // namespace
