// A C++ program built against the installed VELQOR.hpp and library alone: the
// runtime's entry points, an environment over the runtime, a connection and a
// statement that fails without a session, its error read from the handle.
#include <VELQOR.hpp>

#include <cstdio>
#include <cstring>

#include "consumer_check.h"

int main() {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  CHECK(runtime != nullptr);
  CHECK(VELQOR::GetSingleThreadClientRuntime() == runtime);
  if (runtime == nullptr) return 1;
  {
    VELQOR::VELQOR_Environment environment(*runtime);
    CHECK(environment.isValid());
    CHECK(std::strncmp(environment.getLibraryVersion(), "libVELQORQDX ", 13) == 0);

    VELQOR::VELQOR_ConnectProperties properties;
    properties.setProperty("FETCHSIZE", "32");
    CHECK(std::strcmp(properties.getProperty("FETCHSIZE", ""), "32") == 0);
    CHECK(std::strcmp(properties.getProperty("NOSUCHKEY", "default"), "default") == 0);

    VELQOR::VELQOR_Connection* connection = environment.createConnection();
    CHECK(connection != nullptr);
    if (connection != nullptr) {
      CHECK(!connection->isConnected());
      VELQOR::VELQOR_Statement* statement = connection->createStatement();
      CHECK(statement != nullptr);
      if (statement != nullptr) {
        CHECK(statement->execute("SELECT 1 FROM DUMMY") == VELQOR_NOT_OK);
        VELQOR::VELQOR_ErrorHndl& error = statement->error();
        CHECK(static_cast<bool>(error));
        CHECK(error.getErrorCode() != 0);
        CHECK(error.getSQLState() != nullptr);
        CHECK(error.getErrorText()[0] != '\0');
        connection->releaseStatement(statement);
      }
      // Batches of prepared statements are refused with error 63 on the connection.
      CHECK(connection->createBatchPreparedStatement() == nullptr);
      CHECK(connection->error().getErrorCode() != 0);
      environment.releaseConnection(connection);
    }

    VELQOR::VELQOR_Profile* profile = environment.getProfile();
    CHECK(profile != nullptr);
    if (profile != nullptr) {
      profile->collectCounters();
      CHECK(profile->getCounter(VELQOR::VELQOR_CONNECTIONCOUNT) >= 1);
    }

    VELQOR::VELQOR_XidList xids;
    CHECK(xids.getCount() == 0);
    CHECK(xids.getItem(0) == nullptr);
  }
  // Destroyed in place; the next call builds the runtime anew in the same storage.
  VELQOR_DetachDynamicLibrary();
  CHECK(VELQOR::GetClientRuntime() == runtime);
  if (failures != 0) return 1;
  std::printf("velqor consumer ok\n");
  return 0;
}
