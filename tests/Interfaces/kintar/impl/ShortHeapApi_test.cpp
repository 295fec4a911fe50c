// Calls of the interface with every one of their allocations failing in turn, once and from the
// Nth on (common/AllocationSweep.hpp): no crash, nothing left allocated when the connection
// goes, a failure that names its cause, and a write whose outcome the library could not read
// never reported as not done.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/ShortHeapContext.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/AllocationSweep.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::HeapFault;
using qesa::test::ShortHeap;
using qesa::test::sweepAllocations;

constexpr int32_t MemoryAllocationFailed = -10760;

// A failure under memory shortage says so, or names another cause of its own; never a code
// without text, nor a cause that did not happen. The text is for people: the runtime's
// argument markers and its allocator classes stay out of it.
void expectTruthfulFailure(kintar_connection* connection) {
  const int32_t code = kintar_error(connection, nullptr, 0);
  const std::string text = errorText(connection);
  EXPECT_NE(code, 0) << text;
  EXPECT_NE(text, "Function call failed");
  EXPECT_EQ(text.find('$'), std::string::npos) << text;
  EXPECT_EQ(text.find("Allocator"), std::string::npos) << text;
  EXPECT_EQ(text.find("Encryption of data"), std::string::npos) << text;
  EXPECT_EQ(text.find("Decryption of data"), std::string::npos) << text;
  EXPECT_EQ(text.find("LDAP"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cannot resolve host name"), std::string::npos) << text;
  const bool saysMemory = text.find("emory") != std::string::npos || text.find("llocation failed") != std::string::npos;
  // The interface's own out-of-memory state: without memory even for its text, the code tells.
  const bool interfaceOutOfMemory = code == -1 && (text.empty() || text == "Out of memory.");
  EXPECT_TRUE(code == MemoryAllocationFailed || saysMemory || interfaceOutOfMemory) << code << " " << text;
}

class ShortHeapApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline = heap().live();
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_connect(connection, connectString().c_str()), 1) << errorText(connection);
    qesa::test::runSql(connection, "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20))");
  }
  void TearDown() override {
    kintar_free_connection(connection);
    EXPECT_EQ(heap().live(), baseline) << "allocations left behind";
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  }
  coretest::CountingAllocator& heap() { return context.heap(); }

  // The number of rows of T with this ID, as the session sees them.
  int64_t rowsWith(int32_t id) { return rowsWith(connection, id); }
  // The number of rows of T with this ID that are committed.
  int64_t committedRowsWith(int32_t id) {
    kintar_connection* other = kintar_new_connection();
    EXPECT_EQ(kintar_connect(other, connectString().c_str()), 1) << errorText(other);
    const int64_t count = rowsWith(other, id);
    kintar_free_connection(other);
    return count;
  }
  // An INSERT of `rows` rows with this ID, executed while the heap fails as asked; `seen` gets
  // the execute's return code while the statement's error is still there. -1: not executed.
  template <typename Seen>
  int insertUnderShortage(int32_t id, uint32_t rows, HeapFault fault, long n, Seen seen) {
    kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO T VALUES (?, 'x')");
    EXPECT_NE(insert, nullptr) << errorText(connection);
    if (insert == nullptr) return -1;
    int32_t ids[3] = {id, id, id};
    int64_t lengths[3] = {4, 4, 4};
    int32_t nulls[3] = {0, 0, 0};
    const kintar_bind_data data = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, ids, 4, lengths, nulls);
    int rc = -1;
    if (kintar_bind_param(insert, 0, &data) == 1 && (rows == 1 || kintar_set_batch_size(insert, rows) == 1)) {
      {
        ShortHeap shortage(heap(), fault, n);
        rc = kintar_execute(insert);
      }
      seen(rc);
    } else {
      ADD_FAILURE() << errorText(connection);
    }
    kintar_free_stmt(insert);
    return rc;
  }
  static int64_t rowsWith(kintar_connection* connection, int32_t id) {
    const std::string sql = "SELECT COUNT(*) FROM T WHERE ID = " + std::to_string(id);
    kintar_stmt* statement = kintar_execute_direct(connection, sql.c_str());
    EXPECT_NE(statement, nullptr) << errorText(connection);
    if (statement == nullptr) return -1;
    int64_t count = -1;
    kintar_data_value value{};
    if (kintar_fetch_next(statement) == 1 && kintar_get_column(statement, 0, &value) == 1) {
      count = value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
    }
    kintar_free_stmt(statement);
    return count;
  }

  qesa::test::TestServer server;
  qesa::test::ShortHeapContext context;
  long baseline = 0;
  kintar_connection* connection = nullptr;
};

// The logon among them: a password logon that cannot make its SCRAM method says so, and is
// not refused as an LDAP logon. An open that failed for memory does not mark the host
// unreachable (nor leave that record behind).
TEST_F(ShortHeapApiTest, ConnectFailsCleanly) {
  sweepAllocations(heap(), [&](HeapFault fault, long n) {
    kintar_connection* other = kintar_new_connection();
    ASSERT_NE(other, nullptr);
    int rc = 0;
    {
      ShortHeap shortage(heap(), fault, n);
      rc = kintar_connect(other, connectString().c_str());
    }
    if (rc != 1) expectTruthfulFailure(other);
    kintar_free_connection(other);
  });
}

// Parameters and result columns are both described at the prepare.
TEST_F(ShortHeapApiTest, PrepareFailsCleanly) {
  const long allocations = sweepAllocations(heap(), [&](HeapFault fault, long n) {
    kintar_stmt* statement = nullptr;
    {
      ShortHeap shortage(heap(), fault, n);
      statement = kintar_prepare(connection, "SELECT ID, NAME FROM T WHERE ID = ? AND NAME = ?");
    }
    if (statement == nullptr) {
      expectTruthfulFailure(connection);
    } else {
      EXPECT_EQ(kintar_num_params(statement), 2);
      EXPECT_EQ(kintar_num_cols(statement), 2);
      kintar_free_stmt(statement);
    }
  });
  EXPECT_GT(allocations, 10);
}

// A prepared query executed on a short heap: its result handle goes back to
// the heap it came from (TearDown counts), and its bound column still takes
// the row at the next execute.
TEST_F(ShortHeapApiTest, QueryExecuteFailsCleanly) {
  qesa::test::runSql(connection, "INSERT INTO T VALUES (7, 'x')");
  kintar_stmt* query = kintar_prepare(connection, "SELECT ID FROM T WHERE ID = ?");
  ASSERT_NE(query, nullptr) << errorText(connection);
  int32_t wanted = 7;
  int64_t wantedLength = 4;
  const kintar_bind_data parameter = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &wanted, 4, &wantedLength, nullptr);
  ASSERT_EQ(kintar_bind_param(query, 0, &parameter), 1) << errorText(connection);
  int32_t id = 0;
  int64_t length = 0;
  const kintar_data_value column{&id, sizeof id, &length, A_VAL32, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &column), 1) << errorText(connection);
  sweepAllocations(heap(), [&](HeapFault fault, long n) {
    int rc = 0;
    {
      ShortHeap shortage(heap(), fault, n);
      rc = kintar_execute(query);
    }
    if (rc != 1) expectTruthfulFailure(connection);
    id = 0;
    ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    EXPECT_EQ(id, 7);
  });
  kintar_free_stmt(query);
}

// What a query road gave: its statement (also a prepared one whose execute failed, to be freed),
// and whether that is ready to fetch.
struct MadeQuery {
  kintar_stmt* statement = nullptr;
  bool made = false;
};

// Reads the 40 rows of T through a query's statement: IDs 1 to 40 in order with NAME 'row <ID>',
// then code 100. While the heap is short a fetch or read may fail, saying that memory ran out;
// that ends the reading. With memory enough none fails.
void expectRows(kintar_connection* connection, kintar_stmt* statement, bool heapShort) {
  ASSERT_EQ(kintar_num_cols(statement), 2) << "a query's statement without its columns";
  const auto failed = [&] {
    if (heapShort) {
      expectTruthfulFailure(connection);
    } else {
      ADD_FAILURE() << "a read failed with memory enough: " << errorText(connection);
    }
  };
  int32_t row = 0;
  for (;;) {
    if (kintar_fetch_next(statement) != 1) {
      if (kintar_error(connection, nullptr, 0) == 100) break;
      return failed();
    }
    ++row;
    ASSERT_LE(row, 40) << "more rows than the table holds";
    kintar_data_value id{};
    kintar_data_value name{};
    if (kintar_get_column(statement, 0, &id) != 1 || kintar_get_column(statement, 1, &name) != 1) return failed();
    ASSERT_NE(id.buffer, nullptr);
    EXPECT_EQ(id.type == A_VAL64 ? *static_cast<int64_t*>(id.buffer) : *static_cast<int32_t*>(id.buffer), row);
    ASSERT_NE(name.buffer, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(name.buffer), size_t(*name.length)), "row " + std::to_string(row));
  }
  EXPECT_EQ(row, 40) << "rows missing";
}

// A query of 40 rows run directly on a short heap, and (the reference) prepared and executed
// there: the road fails for memory without a statement, or its statement reads the 40 rows with
// their values; never a statement without columns that "fetches" empty rows. Once with the heap
// short during the road alone: a result set it could not make is made at the fetch. Once with
// the heap staying short while the rows are read: a fetch may then fail, saying memory ran out.
TEST_F(ShortHeapApiTest, QueryReadsItsRowsOrFailsForMemory) {
  for (int32_t id = 1; id <= 40; ++id) {
    const std::string sql = "INSERT INTO T VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')";
    qesa::test::runSql(connection, sql.c_str());
  }
  const char* const query = "SELECT ID, NAME FROM T ORDER BY ID";
  struct Road {
    const char* name;
    std::function<MadeQuery()> run;
  };
  const Road roads[] = {
      {"kintar_execute_direct",
       [&] {
         MadeQuery made;
         made.statement = kintar_execute_direct(connection, query);
         made.made = made.statement != nullptr;
         return made;
       }},
      {"kintar_prepare and kintar_execute",
       [&] {
         MadeQuery made;
         made.statement = kintar_prepare(connection, query);
         made.made = made.statement != nullptr && kintar_execute(made.statement) == 1;
         return made;
       }},
  };
  for (const bool staysShort : {false, true}) {
    SCOPED_TRACE(staysShort ? "the heap stays short while the rows are read" : "the heap is short during the road");
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      sweepAllocations(heap(), [&](HeapFault fault, long n) {
        kintar_stmt* statement = nullptr;
        {
          ShortHeap shortage(heap(), fault, n);
          const MadeQuery made = road.run();
          statement = made.statement;
          if (!staysShort) shortage.end();
          if (made.made) {
            expectRows(connection, statement, staysShort);
          } else {
            expectTruthfulFailure(connection);
          }
        }
        kintar_free_stmt(statement);
      });
    }
  }
}

// A commit of a written transaction on a short heap; the rows go with a rollback afterwards.
TEST_F(ShortHeapApiTest, CommitFailsCleanly) {
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
  sweepAllocations(heap(), [&](HeapFault fault, long n) {
    ASSERT_EQ(kintar_execute_immediate(connection, "INSERT INTO T VALUES (1, 'x')"), 1) << errorText(connection);
    int rc = 0;
    {
      ShortHeap shortage(heap(), fault, n);
      rc = kintar_commit(connection);
    }
    if (rc != 1) expectTruthfulFailure(connection);
    (void)kintar_rollback(connection);
  });
}

// Without autocommit, an INSERT (one row, or a batch) that failed is not in the transaction
// when the rollback ends it, or reported done: a failure never hides rows that a commit stores.
TEST_F(ShortHeapApiTest, FailedWriteIsNeverCommittedLater) {
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
  int32_t id = 0;  // one per attempt, over both sweeps
  for (const uint32_t rows : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    sweepAllocations(heap(), [&](HeapFault fault, long n) {
      ++id;
      const int rc = insertUnderShortage(id, rows, fault, n, [&](int executed) {
        if (executed == 0) expectTruthfulFailure(connection);
      });
      if (rc == 1) {
        ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
        EXPECT_EQ(rowsWith(id), int64_t(rows));
      } else {
        ASSERT_EQ(kintar_rollback(connection), 1) << errorText(connection);
        ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
        EXPECT_EQ(rowsWith(id), 0) << "a failed INSERT stored its rows";
      }
    });
  }
}

// An INSERT run on each road while the heap fails as asked: its return code, and the error it
// left while that is still there (code 0 and no text after a success).
struct WriteReport {
  int rc = -1;
  int32_t code = 0;
  std::string text;
};

// The same without the rollback, on every road an INSERT takes, and on both roads of the commit
// that ends it: the commit (a rollback after the commit's road) ends whatever the server ran. A
// row stored after it was reported done, or of unknown outcome; never "not executed", nor with
// a warning's text. Again with every reply carrying a warning, which stands before whatever the
// failure after the reply could record. With every allocation from the Nth on failing the
// error's text still arrives (the interface keeps a reserve for it).
TEST_F(ShortHeapApiTest, WriteReportedNotExecutedIsNeverCommitted) {
  // The error is read while the statement that left it is still there.
  const auto reportOf = [&](int rc) {
    WriteReport report;
    report.rc = rc;
    if (rc != 1) {
      report.code = kintar_error(connection, nullptr, 0);
      report.text = errorText(connection);
    }
    return report;
  };
  const auto insertSql = [](int32_t id) { return "INSERT INTO T VALUES (" + std::to_string(id) + ", 'x')"; };
  const auto direct = [&](int32_t id, HeapFault fault, long n) {
    kintar_stmt* statement = nullptr;
    {
      ShortHeap shortage(heap(), fault, n);
      statement = kintar_execute_direct(connection, insertSql(id).c_str());
    }
    const WriteReport report = reportOf(statement != nullptr ? 1 : 0);
    kintar_free_stmt(statement);
    return report;
  };
  const auto immediate = [&](int32_t id, HeapFault fault, long n) {
    const std::string sql = insertSql(id);
    int rc = 0;
    {
      ShortHeap shortage(heap(), fault, n);
      rc = kintar_execute_immediate(connection, sql.c_str());
    }
    return reportOf(rc);
  };
  const auto prepared = [&](uint32_t rows) {
    return [&, rows](int32_t id, HeapFault fault, long n) {
      WriteReport report;
      insertUnderShortage(id, rows, fault, n, [&](int rc) { report = reportOf(rc); });
      return report;
    };
  };
  // The INSERT runs as it should; the call that commits it runs short.
  const auto ending = [&](int (*end)(kintar_connection*)) {
    return [&, end](int32_t id, HeapFault fault, long n) {
      if (kintar_execute_immediate(connection, insertSql(id).c_str()) != 1) {
        ADD_FAILURE() << errorText(connection);
        return WriteReport();
      }
      int rc = 0;
      {
        ShortHeap shortage(heap(), fault, n);
        rc = end(connection);
      }
      return reportOf(rc);
    };
  };
  struct Road {
    const char* name;
    std::function<WriteReport(int32_t, HeapFault, long)> write;
    const char* request;             // the request whose reply meets the shortage
    int (*end)(kintar_connection*);  // without shortage, after the road
  };
  const Road roads[] = {
      {"kintar_execute_immediate", immediate, "EXECUTEDIRECT", kintar_commit},
      {"kintar_execute_direct", direct, "EXECUTEDIRECT", kintar_commit},
      {"prepared, 1 row", prepared(1), "EXECUTE", kintar_commit},
      {"prepared batch, 3 rows", prepared(3), "EXECUTE", kintar_commit},
      {"kintar_commit", ending(kintar_commit), "COMMIT", kintar_rollback},
      {"kintar_set_autocommit(1)", ending([](kintar_connection* c) { return kintar_set_autocommit(c, 1); }), "COMMIT",
       kintar_rollback},
  };
  // Armed for each run: a session lost under the shortage takes its faults along. The warning's
  // own entry lost for memory is no end of the session: the next statement runs as always.
  const auto armWarning = [&](const char* request) {
    qesa::test::runSql(connection, ("SET QESA FAULT 'warning at=" + std::string(request) + "'").c_str());
  };
  int32_t id = 1000;
  for (const bool warned : {false, true}) {
    SCOPED_TRACE(warned ? "replies with a warning" : "replies without a warning");
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      // With memory enough every road succeeds: a reply's warning (a commit's too) is no failure.
      ++id;
      ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
      if (warned) armWarning(road.request);
      const WriteReport plain = road.write(id, HeapFault::Once, -1);
      (void)road.end(connection);
      EXPECT_EQ(plain.rc, 1) << plain.code << " " << plain.text;
      sweepAllocations(heap(), [&](HeapFault fault, long n) {
        ++id;
        ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
        if (warned) armWarning(road.request);
        const long refusals = heap().refusals;
        const WriteReport report = road.write(id, fault, n);
        (void)road.end(connection);
        const int64_t stored = committedRowsWith(id);
        if (report.rc != 1 && stored != 0 && heap().refusals != refusals) {
          // A commit that lost its session: outcome unknown (-10807).
          const bool commitLost = std::strcmp(road.request, "COMMIT") == 0 && report.code == -10807;
          EXPECT_TRUE(report.text.find("outcome is unknown") != std::string::npos || commitLost)
              << stored << " rows stored after: " << report.code << " " << report.text;
        }
      });
    }
  }
}

}  // namespace
