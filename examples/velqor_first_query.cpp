// The README's first session with the C++ interface ("The C++ interface"),
// as a program: the lines between the two marks below are the README's
// snippet word for word (the test kintar_install_example checks that they
// match, builds this file and runs it with a failing and a good query), and
// main gives it its arguments.
//
//   KINTAR_PASSWORD=... velqor_first_query HOST:PORT USER SQL
//
// Exit status 0 when the query ran and all its rows were read, 1 otherwise
// (the errors printed), 2 for missing arguments.

// README snippet begins
#include <VELQOR.hpp>

#include <cstdio>

// Every call answers a VELQOR_Retcode (or null): check it, and read what went
// wrong from the error object of the handle that failed (one entry or more).
void printErrors(VELQOR::VELQOR_ConnectionItem& handle) {
  VELQOR::VELQOR_ErrorHndl& error = handle.error();
  do {
    std::printf("%d %s: %s\n", error.getErrorCode(), error.getSQLState(), error.getErrorText());
  } while (error.nextError() == VELQOR_OK);
}

// True when the query ran and all its rows were read.
bool runQuery(const char* node, const char* user, const char* password, const char* sql) {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  if (runtime == nullptr) return false;  // no memory
  VELQOR::VELQOR_Environment environment(*runtime);
  VELQOR::VELQOR_Connection* connection = environment.createConnection();
  if (connection == nullptr) return false;  // no memory
  bool ok = false;
  VELQOR::VELQOR_Statement* statement = nullptr;
  if (connection->connect(node, nullptr, user, password) != VELQOR_OK ||
      (statement = connection->createStatement()) == nullptr) {
    printErrors(*connection);
  } else {
    // A failed execute leaves no result set: getResultSet() answers null.
    VELQOR::VELQOR_ResultSet* result = nullptr;
    if (statement->execute(sql, VELQOR_StringEncodingType::UTF8) != VELQOR_OK ||
        (result = statement->getResultSet()) == nullptr) {
      printErrors(*statement);
    } else {
      VELQOR_Retcode rc;
      while ((rc = result->next()) == VELQOR_OK) {
        // result->getObject(column, host type, buffer, ...) for each column
      }
      ok = rc == VELQOR_NO_DATA_FOUND;  // anything else: the fetch failed
      if (!ok) printErrors(*result);
    }
    connection->releaseStatement(statement);
  }
  environment.releaseConnection(connection);
  return ok;
}
// README snippet ends

#include <cstdlib>

int main(int argc, char** argv) {
  const char* password = std::getenv("KINTAR_PASSWORD");
  if (argc != 4 || password == nullptr) {
    std::fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER SQL\n", argv[0]);
    return 2;
  }
  if (!runQuery(argv[1], argv[2], password, argv[3])) return 1;
  std::printf("all rows read\n");
  return 0;
}
