// Every call that moves a position (a row, a row set, a result) with each of its allocations
// failing in turn, once and from the Nth on (common/AllocationSweep.hpp): the call succeeds, or
// fails saying only that memory ran out and leaves the position where it was. Called again once
// memory is back, as docs/errors.md tells, the walk delivers every row once and in order, as a
// walk on a heap with memory enough does: across chunk boundaries (also those a prefetch
// fetched), row sets inside a chunk and across chunks, forward-only and scrollable, absolute
// moves inside and out of the chunk, BLOB values read into bound buffers or in pieces, and the
// second result of an execution.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/ShortHeapContext.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/AllocationSweep.hpp"
#include "common/TestServer.hpp"

namespace fetch_again_short_heap {

constexpr int32_t MemoryAllocationFailed = -10760;
constexpr int32_t NoMoreResult = 100;
constexpr std::size_t BlobBuffer = 2048;  // bytes per row of the bound BLOB column

using qesa::test::errorText;
using qesa::test::HeapFault;
using qesa::test::ShortHeap;
using qesa::test::sweepAllocations;

enum class Call { Next, Absolute, NextResult };
// A BLOB column: none, bound to a buffer, or read with kintar_get_data in pieces.
enum class Blob { None, Bound, Pieces };

struct Move {
  Call call;
  int row = 0;  // of an absolute move
};

struct Case {
  const char* name;
  bool scrollable;
  int rows;  // IDs 1 to rows
  int chunkRows;
  uint32_t rowSet;
  Blob blob;                // a BLOB column of 10 or 1500 bytes (the longer needs reads behind its row)
  int secondResultFrom;     // 0: one result; else a second result of the IDs from this one on
  std::vector<Move> moves;  // empty: fetch next until the end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The bytes of row id's BLOB: odd rows long enough to need reads behind the row's own bytes.
std::vector<unsigned char> blobOf(int id) {
  std::vector<unsigned char> bytes(id % 2 == 1 ? 1500 : 10);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(id * 31 + i * 7);
  return bytes;
}

// What a walk delivered, call by call: the return code, the error code when it failed, the IDs.
struct Delivered {
  std::vector<int> codes;
  std::vector<int32_t> ids;
  bool operator==(const Delivered& other) const { return codes == other.codes && ids == other.ids; }
};

std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  os << "codes";
  for (int code : d.codes) os << " " << code;
  os << ", ids";
  for (int32_t id : d.ids) os << " " << id;
  return os;
}

// Memory ran out, and nothing else: the library's "Memory allocation failed." (or the interface's
// "Out of memory." for its own records), never a text that says an outcome is unknown, that a
// result is closed or that a LOB could not be read.
void expectPlainMemoryFailure(kintar_connection* connection) {
  const int32_t code = kintar_error(connection, nullptr, 0);
  const std::string text = errorText(connection);
  const bool library = code == MemoryAllocationFailed && text == "Memory allocation failed.";
  const bool interface = code == -1 && text == "Out of memory.";
  EXPECT_TRUE(library || interface) << code << " " << text;
}

class FetchAgainShortHeapTest : public ::testing::TestWithParam<Case> {
 protected:
  FetchAgainShortHeapTest() : server(options()) {}

  static qesa::test::TestServer::Options options() {
    qesa::test::TestServer::Options made;
    if (GetParam().scrollable) made.extraArguments = {"--scrollable"};
    return made;
  }

  void SetUp() override {
    baseline = heap().live();
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    if (GetParam().scrollable) text += ";SCROLLABLERESULT=1";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    const Case& c = GetParam();
    const bool blob = c.blob != Blob::None;
    qesa::test::runSql(connection, blob ? "CREATE TABLE T (ID INTEGER, B BLOB)" : "CREATE TABLE T (ID INTEGER)");
    kintar_stmt* insert = kintar_prepare(connection, blob ? "INSERT INTO T VALUES (?, ?)" : "INSERT INTO T VALUES (?)");
    ASSERT_NE(insert, nullptr) << errorText(connection);
    for (int32_t id = 1; id <= c.rows; ++id) {
      int64_t idLength = 4;
      std::vector<unsigned char> bytes = blobOf(id);
      int64_t blobLength = int64_t(bytes.size());
      const kintar_bind_data idData = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &id, 4, &idLength, nullptr);
      const kintar_bind_data blobData =
          qesa::test::binding(KINTAR_PARAM_IN, A_BINARY, bytes.data(), bytes.size(), &blobLength, nullptr);
      ASSERT_EQ(kintar_bind_param(insert, 0, &idData), 1) << errorText(connection);
      if (blob) {
        ASSERT_EQ(kintar_bind_param(insert, 1, &blobData), 1) << errorText(connection);
      }
      ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    }
    kintar_free_stmt(insert);
    qesa::test::runSql(connection, ("SET QESA RESULT CHUNK ROWS " + std::to_string(c.chunkRows)).c_str());
  }
  void TearDown() override {
    kintar_free_connection(connection);
    EXPECT_EQ(heap().live(), baseline) << "allocations left behind";
  }

  coretest::CountingAllocator& heap() { return context.heap(); }

  std::string query() const {
    const Case& c = GetParam();
    const std::string columns = c.blob != Blob::None ? "ID, B" : "ID";
    if (c.secondResultFrom == 0) return "SELECT " + columns + " FROM T ORDER BY ID";
    const std::string from = std::to_string(c.secondResultFrom);
    return "SELECT " + columns + " FROM T WHERE ID < " + from + " ORDER BY ID; SELECT " + columns +
           " FROM T WHERE ID >= " + from + " ORDER BY ID";
  }

  // The walk's calls: the case's moves, or fetches (and moves to the next result) to the end.
  std::vector<Move> calls() const {
    const Case& c = GetParam();
    if (!c.moves.empty()) return c.moves;
    std::vector<Move> made;
    const auto fetchesOf = [&](int rows) {
      for (int i = 0; i < (rows + int(c.rowSet) - 1) / int(c.rowSet) + 1; ++i) made.push_back({Call::Next});
    };
    if (c.secondResultFrom == 0) {
      fetchesOf(c.rows);
    } else {
      fetchesOf(c.secondResultFrom - 1);
      made.push_back({Call::NextResult});
      fetchesOf(c.rows - c.secondResultFrom + 1);
      made.push_back({Call::NextResult});
    }
    return made;
  }

  // The statement's row-set size and column bindings, again after each move to another result.
  void bind(kintar_stmt* statement) {
    const Case& c = GetParam();
    ids.assign(c.rowSet, 0);
    idLengths.assign(c.rowSet, 0);
    blobs.assign(c.rowSet * BlobBuffer, 0);
    blobLengths.assign(c.rowSet, 0);
    ASSERT_EQ(kintar_set_rowset_size(statement, c.rowSet), 1) << errorText(connection);
    const kintar_data_value id{ids.data(), sizeof(int32_t), idLengths.data(), A_VAL32, nullptr, 0};
    ASSERT_EQ(kintar_bind_column(statement, 0, &id), 1) << errorText(connection);
    if (c.blob == Blob::Bound) {
      const kintar_data_value blob{blobs.data(), BlobBuffer, blobLengths.data(), A_BINARY, nullptr, 0};
      ASSERT_EQ(kintar_bind_column(statement, 1, &blob), 1) << errorText(connection);
    }
  }

  int run(kintar_stmt* statement, const Move& move) {
    switch (move.call) {
      case Call::Next:
        return kintar_fetch_next(statement);
      case Call::Absolute:
        return kintar_fetch_absolute(statement, move.row);
      case Call::NextResult:
        return kintar_get_next_result(statement);
    }
    return 0;
  }

  // Reads row r's BLOB (r from 0 in the row set) with kintar_get_data in pieces that straddle
  // the bytes the row carries and those read behind them; each piece is a call of the walk.
  template <class Counted>
  void readPieces(kintar_stmt* statement, int r, Counted& counted, Delivered& delivered) {
    std::vector<unsigned char> back;
    unsigned char piece[700];
    for (;;) {
      const int n = counted([&] { return kintar_get_data(statement, 1, back.size(), piece, sizeof piece); },
                            [](int rc) { return rc < 0; });
      delivered.codes.push_back(n >= 0 ? n : kintar_error(connection, nullptr, 0));
      if (n <= 0) break;
      back.insert(back.end(), piece, piece + n);
    }
    EXPECT_TRUE(back == blobOf(ids[r])) << "row " << ids[r] << ": " << back.size() << " bytes";
  }

  // The rows a successful fetch filled, their BLOBs checked against what was written.
  template <class Counted>
  void collect(kintar_stmt* statement, Counted& counted, Delivered& delivered) {
    const int fetched = kintar_fetched_rows(statement);
    for (int r = 0; r < fetched; ++r) {
      delivered.ids.push_back(ids[r]);
      if (GetParam().blob == Blob::Pieces) readPieces(statement, r, counted, delivered);
      if (GetParam().blob != Blob::Bound) continue;
      const std::vector<unsigned char> expected = blobOf(ids[r]);
      ASSERT_EQ(blobLengths[r], int64_t(expected.size())) << "row " << ids[r];
      EXPECT_EQ(std::memcmp(&blobs[r * BlobBuffer], expected.data(), expected.size()), 0) << "row " << ids[r];
    }
  }

  // Runs the walk; its call number shortCall (counted from 0 over moves and pieces) runs on a
  // heap short as fault and n say. A call that fails for memory says only that, leaves the
  // position, and is called again.
  Delivered walk(long shortCall, HeapFault fault, long n) {
    Delivered delivered;
    kintar_stmt* statement = kintar_execute_direct(connection, query().c_str());
    EXPECT_NE(statement, nullptr) << errorText(connection);
    if (statement == nullptr) return delivered;
    bind(statement);
    const std::vector<Move> moves = calls();
    long count = 0;
    bool nextResultLeft = false;  // for the check after a failed kintar_get_next_result
    const auto counted = [&](auto call, auto failed) {
      if (count++ != shortCall) return call();
      int rc = 0;
      {
        ShortHeap shortage(heap(), fault, n);
        rc = call();
      }
      if (failed(rc) && kintar_error(connection, nullptr, 0) != NoMoreResult) {
        expectPlainMemoryFailure(connection);
        if (nextResultLeft) EXPECT_EQ(kintar_has_next_result(statement), 1) << "the next result is gone";
        // Memory is back: the same call again.
        rc = call();
      }
      return rc;
    };
    for (std::size_t i = 0; i < moves.size() && !::testing::Test::HasFatalFailure(); ++i) {
      nextResultLeft = moves[i].call == Call::NextResult && i + 1 < moves.size();
      const int rc = counted([&] { return run(statement, moves[i]); }, [](int rc) { return rc != 1; });
      nextResultLeft = false;
      delivered.codes.push_back(rc == 1 ? 1 : kintar_error(connection, nullptr, 0));
      if (rc != 1) continue;
      if (moves[i].call == Call::NextResult) {
        bind(statement);
      } else {
        collect(statement, counted, delivered);
      }
    }
    kintar_free_stmt(statement);
    calls_ = count;
    return delivered;
  }

  long calls_ = 0;  // the calls the last walk made
  qesa::test::TestServer server;
  qesa::test::ShortHeapContext context;
  long baseline = 0;
  kintar_connection* connection = nullptr;
  std::vector<int32_t> ids;
  std::vector<int64_t> idLengths;
  std::vector<unsigned char> blobs;
  std::vector<int64_t> blobLengths;
};

// The rows a walk delivers with memory enough, as the case's moves ask for them.
std::vector<int32_t> expectedRows(const Case& c) {
  std::vector<int32_t> made;
  const auto rowSetAt = [&](int start) {
    for (int id = start; id < start + int(c.rowSet) && id <= c.rows; ++id) made.push_back(id);
  };
  if (c.moves.empty()) {
    for (int id = 1; id <= c.rows; ++id) made.push_back(id);
    return made;
  }
  int start = 0;  // before the first row
  for (const Move& move : c.moves) {
    if (move.call == Call::Absolute) {
      start = move.row > 0 ? move.row : c.rows + 1 + move.row;
    } else {
      start = start == 0 ? 1 : start + int(c.rowSet);
    }
    rowSetAt(start);
  }
  return made;
}

TEST_P(FetchAgainShortHeapTest, TheCallAgainDeliversEveryRowOnce) {
  const Case& c = GetParam();
  const Delivered plain = walk(-1, HeapFault::Once, -1);
  ASSERT_EQ(plain.ids, expectedRows(c)) << plain;
  for (long call = 0; call < calls_; ++call) {
    SCOPED_TRACE("call " + std::to_string(call) + " of the walk runs short");
    sweepAllocations(heap(), [&](HeapFault fault, long n) {
      const Delivered delivered = walk(call, fault, n);
      EXPECT_EQ(delivered, plain);
    });
    if (HasFatalFailure()) return;
  }
}

// Forward-only cases need a server without scrollable results (the only kind that returns
// several results); the others read a scrollable result.
INSTANTIATE_TEST_SUITE_P(
    Moves, FetchAgainShortHeapTest,
    ::testing::Values(
        Case{"NextAcrossChunks", false, 20, 8, 1, Blob::None, 0, {}},
        Case{"RowSetsInsideChunks", false, 20, 10, 5, Blob::None, 0, {}},
        Case{"RowSetsAcrossChunks", false, 20, 5, 8, Blob::None, 0, {}},
        Case{"LargeRowSetsAcrossChunks", false, 250, 64, 100, Blob::None, 0, {}},
        Case{"PrefetchedChunks", false, 130, 60, 1, Blob::None, 0, {}},
        Case{"BlobRows", false, 6, 4, 1, Blob::Bound, 0, {}}, Case{"BlobPieces", false, 4, 2, 1, Blob::Pieces, 0, {}},
        Case{"BlobRowSetsAcrossChunks", false, 9, 4, 3, Blob::Bound, 0, {}},
        Case{"SecondResult", false, 12, 4, 1, Blob::None, 7, {}},
        Case{"ScrollableNext", true, 20, 8, 1, Blob::None, 0, {}},
        Case{"ScrollableRowSetsAcrossChunks", true, 20, 5, 8, Blob::None, 0, {}},
        Case{"Absolute",
             true,
             20,
             8,
             1,
             Blob::None,
             0,
             {{Call::Absolute, 1},
              {Call::Absolute, 1},
              {Call::Absolute, 5},
              {Call::Absolute, 12},
              {Call::Absolute, 12},
              {Call::Absolute, -1},
              {Call::Absolute, 3},
              {Call::Next}}},
        Case{"AbsoluteRowSetsAcrossChunks",
             true,
             20,
             5,
             8,
             Blob::None,
             0,
             {{Call::Absolute, 3}, {Call::Absolute, 3}, {Call::Absolute, 11}, {Call::Absolute, -8}}},
        Case{"AbsoluteBlobRows", true, 6, 4, 1, Blob::Bound, 0, {{Call::Absolute, 5}, {Call::Absolute, 2}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace fetch_again_short_heap
