// A first session with the C++ interface of the connectivity library: the
// client runtime, an environment over it, a connection, a statement, a
// prepared INSERT run once per row with a bound parameter, a SELECT read
// value by value with getObject, and the errors read from the error object
// of the handle that failed.
//
//   velqor_query [HOST:PORT [USER]]
//
// The server node and the user can also come from KINTAR_SERVERNODE and
// KINTAR_USER; the password only from KINTAR_PASSWORD. The table
// velqor_query_notes is dropped first, so the example runs again and again
// against one server.
//
// Build against an installed library:
//   libdir=$(pkg-config --variable=libdir kintar)
//   c++ -std=c++17 -Wall velqor_query.cpp $(pkg-config --cflags --libs kintar) -Wl,-rpath,$libdir -o velqor_query
// or with CMake (find_package(kintar)), see CMakeLists.txt next to this file.
#include <VELQOR.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using VELQOR::VELQOR_Connection;
using VELQOR::VELQOR_ConnectionItem;
using VELQOR::VELQOR_Environment;
using VELQOR::VELQOR_ErrorHndl;
using VELQOR::VELQOR_PreparedStatement;
using VELQOR::VELQOR_ResultSet;
using VELQOR::VELQOR_Statement;

namespace {

constexpr int kInvalidTableName = 259;

// Every entry of the handle's error object: a call may leave more than one.
void printErrors(VELQOR_ConnectionItem& handle) {
  VELQOR_ErrorHndl& error = handle.error();
  do {
    std::printf("    code %d, SQLSTATE %s: %s\n", error.getErrorCode(), error.getSQLState(), error.getErrorText());
  } while (error.nextError() == VELQOR_OK);
}

// Runs a statement that returns no rows.
bool run(VELQOR_Statement& statement, const char* sql) {
  std::printf("  > %s\n", sql);
  if (statement.execute(sql) != VELQOR_OK) {
    printErrors(statement);
    return false;
  }
  std::printf("    ok\n");
  return true;
}

// Drops the table the last run left; a first run finds none (error 259).
bool dropTable(VELQOR_Statement& statement) {
  const char* sql = "DROP TABLE velqor_query_notes";
  std::printf("  > %s\n", sql);
  if (statement.execute(sql) == VELQOR_OK) {
    std::printf("    dropped the table of an earlier run\n");
    return true;
  }
  if (statement.error().getErrorCode() == kInvalidTableName) {
    std::printf("    no table of an earlier run\n");
    return true;
  }
  printErrors(statement);
  return false;
}

// One prepared INSERT, executed once for each row: the bound buffers are read
// at every execute, so changing them changes the row sent.
bool insertRows(VELQOR_Connection& connection) {
  const char* sql = "INSERT INTO velqor_query_notes VALUES (?, ?)";
  struct Note {
    std::int32_t id;
    const char* text;
  };
  const Note notes[] = {{1, "ask the porter"}, {2, "Grüße aus Köln"}, {3, "leave the key"}, {2, "a second 2"}};

  VELQOR_PreparedStatement* insert = connection.createPreparedStatement();
  if (insert == nullptr) {
    printErrors(connection);
    return false;
  }
  std::printf("  > %s  (prepared once)\n", sql);
  std::int32_t id = 0;
  std::int64_t idLength = sizeof id;
  char text[64] = "";
  std::int64_t textLength = 0;
  bool ok = insert->prepare(sql) == VELQOR_OK &&
            insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, sizeof id) == VELQOR_OK &&
            insert->bindParameter(2, VELQOR_HOSTTYPE_UTF8, text, &textLength, sizeof text) == VELQOR_OK;
  if (!ok) printErrors(*insert);
  for (const Note& note : notes) {
    if (!ok) break;
    id = note.id;
    std::snprintf(text, sizeof text, "%s", note.text);
    textLength = static_cast<std::int64_t>(std::strlen(text));
    if (insert->execute() == VELQOR_OK) {
      std::printf("    (%d, '%s'): %lld row inserted\n", note.id, note.text,
                  static_cast<long long>(insert->getRowsAffected()));
    } else if (note.id == 2 && std::strcmp(note.text, "a second 2") == 0) {
      // The id is the key: the server refuses the row, the others stay.
      std::printf("    (%d, '%s') refused:\n", note.id, note.text);
      printErrors(*insert);
    } else {
      printErrors(*insert);
      ok = false;
    }
  }
  connection.releaseStatement(insert);
  return ok;
}

// Characters of UTF-8 text, for the columns to line up.
int characters(const char* text) {
  int count = 0;
  for (; *text != '\0'; ++text) {
    if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Reads the rows value by value into buffers of the caller's types.
bool selectRows(VELQOR_Statement& statement) {
  const char* sql = "SELECT id, note FROM velqor_query_notes ORDER BY id";
  std::printf("  > %s\n", sql);
  if (statement.execute(sql) != VELQOR_OK) {
    printErrors(statement);
    return false;
  }
  VELQOR_ResultSet* result = statement.getResultSet();
  if (result == nullptr) {
    printErrors(statement);
    return false;
  }
  int rows = 0;
  VELQOR_Retcode rc;
  while ((rc = result->next()) == VELQOR_OK) {
    std::int32_t id = 0;
    long long idLength = 0;
    char note[64];
    long long noteLength = 0;
    if (result->getObject(1, VELQOR_HOSTTYPE_INT4, &id, &idLength, sizeof id, false) != VELQOR_OK ||
        result->getObject(2, VELQOR_HOSTTYPE_UTF8, note, &noteLength, sizeof note, true) != VELQOR_OK) {
      printErrors(*result);
      return false;
    }
    // A length of -1 tells a NULL.
    const char* shown = noteLength < 0 ? "NULL" : note;
    std::printf("    | %2d | %s%*s |\n", idLength < 0 ? 0 : id, shown, 20 - characters(shown), "");
    ++rows;
  }
  if (rc != VELQOR_NO_DATA_FOUND) {
    printErrors(*result);
    return false;
  }
  std::printf("    %d rows\n", rows);
  return true;
}

const char* setting(int argc, char** argv, int index, const char* variable) {
  if (argc > index) return argv[index];
  return std::getenv(variable);
}

}  // namespace

int main(int argc, char** argv) {
  const char* node = setting(argc, argv, 1, "KINTAR_SERVERNODE");
  const char* user = setting(argc, argv, 2, "KINTAR_USER");
  const char* password = std::getenv("KINTAR_PASSWORD");
  if (node == nullptr || user == nullptr || password == nullptr) {
    std::fprintf(stderr,
                 "usage: KINTAR_PASSWORD=... %s HOST:PORT USER\n"
                 "  (or KINTAR_SERVERNODE and KINTAR_USER in place of the arguments)\n",
                 argv[0]);
    return 2;
  }

  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  if (runtime == nullptr) {
    std::printf("no client runtime\n");
    return 1;
  }
  int status = 1;
  {
    // Every connection made by the environment is released with it at the latest.
    VELQOR_Environment environment(*runtime);
    std::printf("%s\n", environment.getLibraryVersion());
    VELQOR_Connection* connection = environment.createConnection();
    if (connection == nullptr) {
      std::printf("no memory for a connection\n");
      return 1;
    }
    std::printf("Connecting to %s as %s\n", node, user);
    if (connection->connect(node, nullptr, user, password) != VELQOR_OK) {
      printErrors(*connection);
      environment.releaseConnection(connection);
      return 1;
    }
    std::printf("    connected\n");
    // One transaction for the whole session, committed at the end.
    connection->setAutoCommit(false);

    VELQOR_Statement* statement = connection->createStatement();
    if (statement == nullptr) {
      printErrors(*connection);
    } else if (dropTable(*statement) &&
               run(*statement, "CREATE TABLE velqor_query_notes (id INTEGER PRIMARY KEY, note NVARCHAR(40))") &&
               insertRows(*connection) && selectRows(*statement)) {
      if (connection->commit() == VELQOR_OK) {
        std::printf("    committed\n");
        status = 0;
      } else {
        printErrors(*connection);
      }
    }
    if (statement != nullptr) connection->releaseStatement(statement);
    if (connection->disconnect() == VELQOR_OK) std::printf("    disconnected\n");
    environment.releaseConnection(connection);
  }
  return status;
}
