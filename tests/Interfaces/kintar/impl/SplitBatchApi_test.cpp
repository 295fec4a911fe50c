// A split batch end to end through the call interface: a batch of rows (100,000
// by default; QESA_SPLIT_BATCH_ROWS sets another count) into a hash-partitioned
// table over the four volumes of the test server, outside autocommit. Each
// volume receives exactly the rows it owns (the server hashes them itself and
// counts any that arrive at the wrong volume), and a single-row query by key
// runs on the owning volume only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

using qesa::test::errorText;
using qesa::test::volumeOfKey;

// Unset, non-numeric, zero and negative settings all fall back to 100000, because strtol yields 0
// for text without leading digits and only n > 0 is taken. "5000" gives 5000, "abc" gives 100000.
std::uint32_t batchRows() {
  const char* text = std::getenv("QESA_SPLIT_BATCH_ROWS");
  const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? std::uint32_t(n) : 100000u;
}

TestServer::Options fourVolumes() {
  TestServer::Options o;
  o.ports = 4;
  return o;
}

class SplitBatchApiTest : public ::testing::Test {
 protected:
  // The fixture's server member is constructed before SetUp runs, so its port is already known
  // here.
  void SetUp() override { qesa::test::connectTestUser(connection, server.port()); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  void run(const char* sql) { qesa::test::runSql(connection, sql); }

  // The 64-bit columns of every row of a query.
  std::vector<int64_t> values(const char* sql, int columns) {
    std::vector<int64_t> out;
    kintar_stmt* statement = kintar_execute_direct(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    // The function returns a value, so a fatal ASSERT cannot be used. A failed query is recorded
    // above and yields an empty vector.
    if (statement == nullptr) return out;
    while (kintar_fetch_next(statement) == 1) {
      for (int c = 0; c < columns; ++c) {
        kintar_data_value value;
        std::memset(&value, 0, sizeof value);
        EXPECT_EQ(kintar_get_column(statement, c, &value), 1) << errorText(connection);
        // Integer columns may come back narrower than 64 bits. Whatever is not A_VAL64 is read as
        // 32 bits and widened, so callers must select integer columns only.
        out.push_back(value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer)
                                            : *static_cast<int32_t*>(value.buffer));
      }
    }
    kintar_free_stmt(statement);
    return out;
  }

  struct Counts {
    int64_t rows = 0, misrouted = 0, requests = 0;
  };
  // Turns the flat, row-after-row result of values() into a map keyed by volume. Four values make
  // one entry: 2, 25000, 0, 1 becomes out[2] with 25000 rows, 0 misrouted and 1 request.
  std::map<int64_t, Counts> counts() {
    std::map<int64_t, Counts> out;
    const auto v =
        values("SELECT VOLUME, ROWS_RECEIVED, MISROUTED, REQUESTS FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'BIG'", 4);
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) out[v[i]] = Counts{v[i + 1], v[i + 2], v[i + 3]};
    return out;
  }

  TestServer server{fourVolumes()};
  kintar_connection* connection = nullptr;
};

TEST_F(SplitBatchApiTest, EveryVolumeHoldsExactlyItsRowsAndAQueryByKeyRunsThere) {
  run("CREATE TABLE BIG (ID INTEGER PRIMARY KEY, V INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO BIG VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);

  const std::uint32_t rows = batchRows();
  // The bindings hold raw pointers into these vectors, so none may be resized or destroyed while a
  // statement still uses them. Both columns share notNull and lengths, since every value is a
  // non-null 4-byte integer.
  std::vector<int32_t> ids(rows), vs(rows), notNull(rows, 0);
  std::vector<int64_t> lengths(rows, 4);
  std::map<int64_t, int64_t> owned;
  for (std::uint32_t r = 0; r < rows; ++r) {
    // Keys are distinct and differ from V: r = 0, 1, 2 gives ID 1, 4, 7 with V 0, 1, 2.
    ids[r] = int32_t(r * 3 + 1);
    vs[r] = int32_t(r);
    // The expected share of each volume is tallied on the test's side, to be compared with what
    // the server reports.
    ++owned[volumeOfKey(ids[r])];
  }
  auto bind = [&](std::vector<int32_t>& column) {
    kintar_bind_data data;
    std::memset(&data, 0, sizeof data);
    data.direction = KINTAR_PARAM_IN;
    data.value.buffer = column.data();
    data.value.buffer_size = sizeof(int32_t);
    data.value.length = lengths.data();
    data.value.type = A_VAL32;
    data.value.is_null = notNull.data();
    return data;
  };
  kintar_bind_data first = bind(ids), second = bind(vs);
  ASSERT_EQ(kintar_set_batch_size(insert, rows), 1);
  ASSERT_EQ(kintar_bind_param(insert, 0, &first), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &second), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), int64_t(rows));
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  // ASSERT stops at the first bad row instead of reporting up to the whole batch.
  for (std::uint32_t r = 0; r < rows; ++r) ASSERT_EQ(statuses[r], 1) << r;
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);

  // This snapshot is also the baseline for the request counts compared at the end.
  const auto byVolume = counts();
  // The loop below visits only volumes that were reported, so a missing one has to be caught here.
  ASSERT_EQ(byVolume.size(), 4u);
  for (const auto& [volume, c] : byVolume) {
    EXPECT_EQ(c.rows, owned[volume]) << "volume " << volume;
    EXPECT_EQ(c.misrouted, 0) << "volume " << volume;
  }
  EXPECT_EQ(values("SELECT COUNT(*) FROM BIG", 1), std::vector<int64_t>{int64_t(rows)});

  // One row by key: only the owning volume sees the request.
  kintar_stmt* query = kintar_prepare(connection, "SELECT V FROM BIG WHERE ID = ?");
  ASSERT_NE(query, nullptr) << errorText(connection);
  // bind() takes a vector, hence the single element. With 100000 rows the index is 50000, so the
  // key is 150001 and the expected V is 50000.
  std::vector<int32_t> key{ids[rows / 2]};
  kintar_bind_data keyBinding = bind(key);
  ASSERT_EQ(kintar_bind_param(query, 0, &keyBinding), 1);
  ASSERT_EQ(kintar_execute(query), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
  kintar_data_value value;
  std::memset(&value, 0, sizeof value);
  ASSERT_EQ(kintar_get_column(query, 0, &value), 1);
  EXPECT_EQ(*static_cast<int32_t*>(value.buffer), int32_t(rows / 2));
  kintar_free_stmt(query);
  for (const auto& [volume, c] : counts()) {
    // Counts are cumulative, so the difference from the snapshot isolates what came later: 1 on
    // the key's owner, 0 elsewhere.
    EXPECT_EQ(c.requests - byVolume.at(volume).requests, volume == volumeOfKey(key[0]) ? 1 : 0) << "volume " << volume;
  }
}

}  // namespace
