// A call that loses its session where nothing was at stake rebuilds it and
// goes on; what the old session held (schema, session variables, held
// cursors) is gone, and the call tells so with the warning -10108.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::TestServer;

struct Warning {
  int32_t code;
  std::string text;
};

void collect(kintar_stmt*, const char* message, int32_t code, const char*, void* self) {
  static_cast<std::vector<Warning>*>(self)->push_back({code, message});
}

// The commit's reply does not come within COMMUNICATIONTIMEOUT (the server
// holds it): with no row written, the session is rebuilt and the commit
// succeeds, with the warning. FAILS on the old code: no warning.
TEST(RebuiltSession, ACommitWithNothingWrittenWarnsThatItsSessionWasRebuilt) {
  const TestServer server;
  ASSERT_EQ(kintar_init(nullptr), 1);
  kintar_connection* connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  // The time-out bounds the logon too: long enough for a starved machine.
  const std::string text =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;COMMUNICATIONTIMEOUT=3000";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  std::vector<Warning> warnings;
  ASSERT_EQ(kintar_register_warning_callback(connection, &collect, &warnings), 1);
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
  qesa::test::runSql(connection, "SELECT 1 FROM DUMMY");
  qesa::test::runSql(connection, "SET QESA FAULT 'delay ms=60000 at=COMMIT'");
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, -10108);
  EXPECT_EQ(warnings[0].text.rfind("Session has been reconnected after an error ([89009] Reply timeout", 0), 0u)
      << warnings[0].text;
  // The rebuilt session works; the next commit has nothing to tell.
  warnings.clear();
  qesa::test::runSql(connection, "SELECT 1 FROM DUMMY");
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_TRUE(warnings.empty());
  qesa::test::disconnectTestUser(connection);
}

}  // namespace
