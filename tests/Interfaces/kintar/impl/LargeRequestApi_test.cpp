// Requests larger than the request buffer, through the call interface against
// the test server: a value (text with 1- to 4-byte characters, or binary) or
// an SQL text that does not fit grows the request on every road that carries
// caller data (single row, batch, split batch, direct execute, data at execute), with the
// default packet size and with larger ones, and reads back exactly; the
// connection then keeps no more than one buffer of its packet size. Above a
// low PACKETSIZELIMIT the request is refused with -10924 and nothing reaches
// the server. The grown buffers are the process's: idle connections hold
// none, a size repeated or two in turn take no fresh pages (SQL texts too), a
// repeated prepare of a large text copies it only into its parse information,
// a large text traced to the standard output leaves no copy with the trace,
// and connections on several threads send large values at once.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::binding;
using qesa::test::errorText;
using qesa::test::TestServer;

constexpr std::size_t MiB = 1048576;
constexpr int TooLarge = -10924;

// A batch goes as the ordinary batch with autocommit on, split by the
// streams of the split batch with it off.
enum class Road { Single, Batch, SplitBatch, Direct, AtExecute };
enum class Kind { Ascii, Multibyte, Binary };

// A value of about `bytes` bytes that starts with `seed`: letters,
// characters of 1 to 4 bytes in UTF-8 (cut at a character), or every byte value.
std::string makeValue(Kind kind, std::size_t bytes, char seed) {
  std::string value(1, seed);
  value.reserve(bytes + 4);
  if (kind == Kind::Binary) {
    for (std::size_t i = 1; i < bytes; ++i) value.push_back(char((i * 7) & 0xFF));
    return value;
  }
  if (kind == Kind::Ascii) {
    for (std::size_t i = 1; i < bytes; ++i) value.push_back(char('a' + i % 23));
    return value;
  }
  static const char* const Characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a"};
  for (std::size_t i = 0;; ++i) {
    const char* c = Characters[i % 4];
    if (value.size() + std::strlen(c) > bytes) break;
    value += c;
  }
  return value;
}

// The value of row k of a table (K INTEGER, A NVARCHAR, B VARBINARY) as
// stored, empty with a failure when it is absent.
std::string storedValue(kintar_connection* connection, const std::string& table, int k, Kind kind) {
  const std::string sql = std::string("SELECT ") + (kind == Kind::Binary ? "B" : "A") + " FROM " + table +
                          " WHERE K = " + std::to_string(k);
  kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
  EXPECT_NE(query, nullptr) << errorText(connection);
  if (query == nullptr) return "";
  std::string value;
  kintar_data_value read{};
  if (kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &read) == 1) {
    value.assign(static_cast<const char*>(read.buffer), std::size_t(*read.length));
  } else {
    ADD_FAILURE() << "row " << k << ": " << errorText(connection);
  }
  kintar_free_stmt(query);
  return value;
}

// Executes a prepared INSERT INTO table VALUES (?, ?, ?) with row (k, value):
// text into A, binary into B; the call's result.
int insertRow(kintar_stmt* statement, int k, const std::string& value, Kind kind) {
  std::int32_t key = k;
  std::int32_t notNull = 0;
  std::int32_t null = 1;
  std::int64_t keyLength = 4;
  std::int64_t length = std::int64_t(value.size());
  const kintar_data_type type = kind == Kind::Binary ? A_BINARY : A_STRING;
  auto* bytes = const_cast<char*>(value.data());
  const kintar_bind_data bound[] = {
      binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &keyLength, &notNull),
      binding(KINTAR_PARAM_IN, type, bytes, value.size(), &length, kind == Kind::Binary ? &null : &notNull),
      binding(KINTAR_PARAM_IN, type, bytes, value.size(), &length, kind == Kind::Binary ? &notNull : &null)};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (kintar_bind_param(statement, i, &bound[i]) != 1) return 0;
  }
  return kintar_execute(statement);
}

struct Case {
  const char* name;
  const char* properties;
  Road road;
  Kind kind;
  std::size_t bytes;
  int error;  // 0: the value goes through
};

const Case Cases[] = {
    {"SingleAscii1MiBLess1", "", Road::Single, Kind::Ascii, MiB - 1, 0},
    {"SingleAscii1MiBMore1", "", Road::Single, Kind::Ascii, MiB + 1, 0},
    {"SingleMultibyte3MB", "", Road::Single, Kind::Multibyte, 3000000, 0},
    {"SingleBinary3MB", "", Road::Single, Kind::Binary, 3000000, 0},
    {"SingleAscii1500000Packet2MiB", ";PACKETSIZE=2097152", Road::Single, Kind::Ascii, 1500000, 0},
    {"SingleMultibyte3MBPacket2MiB", ";PACKETSIZE=2097152", Road::Single, Kind::Multibyte, 3000000, 0},
    {"SingleBinary3MBPacket8MiB", ";PACKETSIZE=8388608", Road::Single, Kind::Binary, 3000000, 0},
    {"BatchAscii1MiBMore1", "", Road::Batch, Kind::Ascii, MiB + 1, 0},
    {"BatchMultibyte3MB", "", Road::Batch, Kind::Multibyte, 3000000, 0},
    {"BatchBinary3MBPacket2MiB", ";PACKETSIZE=2097152", Road::Batch, Kind::Binary, 3000000, 0},
    {"BatchMultibyte3MBPacket8MiB", ";PACKETSIZE=8388608", Road::Batch, Kind::Multibyte, 3000000, 0},
    {"SplitBatchAscii1MiBMore1", "", Road::SplitBatch, Kind::Ascii, MiB + 1, 0},
    {"SplitBatchMultibyte3MBPacket2MiB", ";PACKETSIZE=2097152", Road::SplitBatch, Kind::Multibyte, 3000000, 0},
    {"SplitBatchBinary3MBPacket8MiB", ";PACKETSIZE=8388608", Road::SplitBatch, Kind::Binary, 3000000, 0},
    {"DirectAscii3MB", "", Road::Direct, Kind::Ascii, 3000000, 0},
    {"DirectMultibyte1500000Packet8MiB", ";PACKETSIZE=8388608", Road::Direct, Kind::Multibyte, 1500000, 0},
    {"DirectAscii1MiBLess1Packet2MiB", ";PACKETSIZE=2097152", Road::Direct, Kind::Ascii, MiB - 1, 0},
    {"AtExecuteMultibyte3MBPacket2MiB", ";PACKETSIZE=2097152", Road::AtExecute, Kind::Multibyte, 3000000, 0},
    {"AtExecuteBinary3MBPacket8MiB", ";PACKETSIZE=8388608", Road::AtExecute, Kind::Binary, 3000000, 0},
    // The last growth stops at the limit: a value that fits there goes.
    {"SingleAscii1200000Limit1500000", ";PACKETSIZELIMIT=1500000", Road::Single, Kind::Ascii, 1200000, 0},
    // A limit below the packet size is the packet size.
    {"SingleAscii1MiBMore1Limit1MiB", ";PACKETSIZELIMIT=1000", Road::Single, Kind::Ascii, MiB + 1, TooLarge},
    {"BatchBinary1MiBMore1Limit1MiB", ";PACKETSIZELIMIT=1048576", Road::Batch, Kind::Binary, MiB + 1, TooLarge},
    {"SplitBatchMultibyte1MiBMore1Limit1MiB", ";PACKETSIZELIMIT=1048576", Road::SplitBatch, Kind::Multibyte, MiB + 1,
     TooLarge},
    {"DirectAscii1100000Limit1MiB", ";PACKETSIZELIMIT=1048576", Road::Direct, Kind::Ascii, 1100000, TooLarge},
    {"AtExecuteAscii1100000Limit1MiB", ";PACKETSIZELIMIT=1048576", Road::AtExecute, Kind::Ascii, 1100000, TooLarge},
    {"SingleMultibyte3MBLimit2MiB", ";PACKETSIZE=2097152;PACKETSIZELIMIT=2097152", Road::Single, Kind::Multibyte,
     3000000, TooLarge},
};

class LargeRequestApiTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { server = std::make_unique<TestServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234" + GetParam().properties;
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    ASSERT_EQ(kintar_set_autocommit(connection, GetParam().road == Road::SplitBatch ? 0 : 1), 1);
    table = std::string("BV_") + GetParam().name;
    qesa::test::runSql(connection,
                       ("CREATE TABLE " + table + " (K INTEGER, A NVARCHAR(5000), B VARBINARY(5000))").c_str());
  }
  void TearDown() override {
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  VELQOR::Connection& session() const { return *connection->connection->getImplementation(); }

  long long number(const std::string& sql) {
    kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
    EXPECT_NE(query, nullptr) << sql << ": " << errorText(connection);
    if (query == nullptr) return -1;
    long long n = -1;
    kintar_data_value value{};
    if (kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &value) == 1) {
      n = value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
    }
    kintar_free_stmt(query);
    return n;
  }
  long long requestsSeen() { return number("SELECT SESSION_REQUESTS() FROM DUMMY"); }

  // The prepared insert of the roads that have one, null for the direct execute.
  kintar_stmt* prepare(const Case& c) {
    if (c.road == Road::Direct) return nullptr;
    kintar_stmt* statement = kintar_prepare(connection, ("INSERT INTO " + table + " VALUES (?, ?, ?)").c_str());
    EXPECT_NE(statement, nullptr) << errorText(connection);
    return statement;
  }

  // Inserts rows (k, value), k from 1, on the case's road; the call's result.
  int insert(const Case& c, kintar_stmt* statement, const std::vector<std::string>& values) {
    if (c.road == Road::Direct) {
      const std::string sql = "INSERT INTO " + table + " VALUES (1, '" + values[0] + "', NULL)";
      kintar_stmt* direct = kintar_execute_direct(connection, sql.c_str());
      kintar_free_stmt(direct);
      return direct != nullptr ? 1 : 0;
    }
    if (statement == nullptr) return 0;
    const std::size_t rows = values.size();
    std::size_t width = 0;
    for (const std::string& v : values) width = std::max(width, v.size());
    std::vector<int32_t> keys(rows), notNull(rows, 0), null(rows, 1);
    std::vector<int64_t> keyLengths(rows, 4), lengths(rows);
    std::vector<char> bytes(rows * width);
    for (std::size_t r = 0; r < rows; ++r) {
      keys[r] = int32_t(r + 1);
      lengths[r] = int64_t(values[r].size());
      std::memcpy(&bytes[r * width], values[r].data(), values[r].size());
    }
    const bool atExecute = c.road == Road::AtExecute;
    const kintar_data_type type = c.kind == Kind::Binary ? A_BINARY : A_STRING;
    const kintar_bind_data key = binding(KINTAR_PARAM_IN, A_VAL32, keys.data(), 4, keyLengths.data(), notNull.data());
    const kintar_bind_data value = binding(KINTAR_PARAM_IN, type, atExecute ? nullptr : bytes.data(),
                                           atExecute ? 0 : width, lengths.data(), notNull.data());
    const kintar_bind_data unused = binding(KINTAR_PARAM_IN, type, bytes.data(), 1, lengths.data(), null.data());
    const bool binary = c.kind == Kind::Binary;
    int ok = kintar_set_batch_size(statement, uint32_t(rows)) == 1 && kintar_bind_param(statement, 0, &key) == 1 &&
             kintar_bind_param(statement, binary ? 2 : 1, &value) == 1 &&
             kintar_bind_param(statement, binary ? 1 : 2, &unused) == 1 && kintar_execute(statement) == 1;
    if (ok && atExecute) {
      // Pieces of about 256 KiB, text ones of whole characters.
      const std::string& v = values[0];
      for (std::size_t at = 0, n = 0; ok && at < v.size(); at += n) {
        n = std::min<std::size_t>(256 * 1024, v.size() - at);
        while (!binary && at + n < v.size() && (static_cast<unsigned char>(v[at + n]) & 0xC0) == 0x80) --n;
        ok = kintar_send_param_data(statement, binary ? 2 : 1, v.data() + at, n);
      }
    }
    return ok;
  }

  static inline std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  std::string table;
};

TEST_P(LargeRequestApiTest, GrowsUpToTheLimitAndReadsBack) {
  const Case& c = GetParam();
  // A batch: a small row, then large ones: the first large one ends the
  // request before it and starts the next, which grows for it. Refused:
  // large rows only (the ordinary batch ends at the first, the split batch
  // fails each alone), so that no request holds a row.
  std::vector<std::string> values{makeValue(c.kind, c.bytes, 'A')};
  if (c.road == Road::Batch || c.road == Road::SplitBatch) {
    values = {makeValue(c.kind, 8, 'K'), makeValue(c.kind, c.bytes, 'B'), makeValue(c.kind, c.bytes - 2, 'C')};
    if (c.error != 0) values.erase(values.begin());
  }
  kintar_stmt* statement = prepare(c);
  const long long before = requestsSeen();
  const int ok = insert(c, statement, values);
  const int code = kintar_error(connection, nullptr, 0);
  const std::string text = errorText(connection);
  const long long after = requestsSeen();
  kintar_free_stmt(statement);
  if (c.error != 0) {
    ASSERT_EQ(ok, 0);
    EXPECT_EQ(code, c.error) << text;
    EXPECT_EQ(text, "Request packet too large (more than PACKETSIZELIMIT)");
    // Nothing reached the server: the count query came right after the one before it.
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM " + table), 0);
    return;
  }
  ASSERT_EQ(ok, 1) << text;
  EXPECT_GT(after, before + 1);
  for (std::size_t r = 0; r < values.size(); ++r) {
    const std::string value = storedValue(connection, table, int(r + 1), c.kind);
    ASSERT_EQ(value.size(), values[r].size()) << "row " << r + 1;
    EXPECT_TRUE(value == values[r]) << "row " << r + 1;
  }
  // What the connection keeps for its next requests: one buffer of its
  // packet size; a grown one went to the process (within its bound).
  std::size_t buffers = 0;
  EXPECT_EQ(session().keptPacketBytes(buffers), session().getStandardPacketSize());
  EXPECT_EQ(buffers, 1u);
  EXPECT_LE(VELQOR::LargePacketStore::process().keptBytes(buffers), VELQOR::LargePacketStore::KeptBytes);
  EXPECT_LE(buffers, VELQOR::LargePacketStore::Slots);
}

INSTANTIATE_TEST_SUITE_P(Roads, LargeRequestApiTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The sizes the "newSize=" lines (one per growth of a request) of a trace name.
std::vector<unsigned long long> growthsIn(const std::string& trace) {
  std::istringstream in(trace);
  std::vector<unsigned long long> sizes;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("newSize=");
    if (at != std::string::npos) sizes.push_back(std::stoull(line.substr(at + 8)));
  }
  return sizes;
}

// A value several times the request buffer grows the request once, to the
// size the row needs, on the single-row and the batch road, for seven-bit,
// UTF-8 and UCS-2 text (not by doubling from the buffer size, each step
// copying the request and writing the row anew); the value reads back whole.
TEST(LargeRequestGrowth, ALargeValueGrowsTheRequestOnce) {
  const TestServer server;
  const struct {
    const char* name;
    Kind kind;
    bool ucs2;
    int rows;
  } cases[] = {{"ascii", Kind::Ascii, false, 1},
               {"utf8", Kind::Multibyte, false, 1},
               {"utf8 batch", Kind::Multibyte, false, 2},
               {"ucs2", Kind::Multibyte, true, 1}};
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kintar_init(nullptr), 1);
    kintar_connection* connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    testing::internal::CaptureStdout();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                             ";UID=TESTUSER;PWD=Test1234;traceFile=stdout;traceOptions=DEBUG=DEBUG" +
                             (c.ucs2 ? ";CHARSET=UCS2" : "");
    const int connected = kintar_connect(connection, text.c_str());
    if (connected != 1) testing::internal::GetCapturedStdout();
    ASSERT_EQ(connected, 1) << errorText(connection);
    auto sql = [&](const std::string& statement) {
      std::string out;
      for (char ch : statement) {
        out += ch;
        if (c.ucs2) out += '\0';
      }
      return out + std::string(c.ucs2 ? 2 : 1, '\0');
    };
    const std::string name = "GROWN" + std::to_string(++table);
    kintar_stmt* create =
        kintar_execute_direct(connection, sql("CREATE TABLE " + name + " (A NVARCHAR(5000))").c_str());
    ASSERT_NE(create, nullptr) << errorText(connection);
    kintar_free_stmt(create);
    const std::string utf8 = makeValue(c.kind, 3000000, 'A');
    std::string value = utf8;
    if (c.ucs2) {
      // The same characters in UTF-16LE.
      value.clear();
      for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t v = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(n);
        auto unit = [&value](std::uint32_t u) {
          value += char(u & 0xFF);
          value += char(u >> 8);
        };
        if (v < 0x10000) {
          unit(v);
        } else {
          unit(0xD800 + ((v - 0x10000) >> 10));
          unit(0xDC00 + ((v - 0x10000) & 0x3FF));
        }
      }
    }
    kintar_stmt* insert = kintar_prepare(connection, sql("INSERT INTO " + name + " VALUES (?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    std::vector<char> bytes(value.begin(), value.end());
    bytes.insert(bytes.end(), value.begin(), value.end());
    std::vector<int64_t> lengths(2, int64_t(value.size()));
    std::vector<int32_t> notNull(2, 0);
    const kintar_bind_data bound =
        binding(KINTAR_PARAM_IN, A_STRING, bytes.data(), value.size(), lengths.data(), notNull.data());
    ASSERT_EQ(kintar_set_batch_size(insert, uint32_t(c.rows)), 1);
    ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1);
    const int executed = kintar_execute(insert);
    kintar_free_stmt(insert);
    const std::string errorAfterExecute = errorText(connection);
    kintar_stmt* query = kintar_execute_direct(connection, sql("SELECT A FROM " + name).c_str());
    std::vector<std::string> read;
    for (int r = 0; query != nullptr && r < c.rows && kintar_fetch_next(query) == 1; ++r) {
      kintar_data_value column{};
      if (kintar_get_column(query, 0, &column) != 1) break;
      read.emplace_back(static_cast<const char*>(column.buffer), std::size_t(*column.length));
    }
    const std::string errorAfterRead = errorText(connection);
    if (query != nullptr) kintar_free_stmt(query);
    qesa::test::disconnectTestUser(connection);
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(executed, 1) << errorAfterExecute;
    // Each row goes in a request of its own (the second does not fit behind the first).
    const std::vector<unsigned long long> sizes = growthsIn(trace);
    ASSERT_EQ(sizes.size(), std::size_t(c.rows));
    for (unsigned long long size : sizes) {
      EXPECT_GE(size, utf8.size());
      EXPECT_LT(size, utf8.size() * 3 / 2 + 65536);
    }
    ASSERT_EQ(read.size(), std::size_t(c.rows)) << errorAfterRead;
    for (const std::string& stored : read) {
      ASSERT_EQ(stored.size(), value.size());
      EXPECT_TRUE(stored == value);
    }
  }
}

// The bytes the heap has handed out and not had back, as its own statistics count them.
std::int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

constexpr char MemoryTable[] = "CREATE TABLE %s (K INTEGER, A NVARCHAR(5000), B VARBINARY(5000))";

void createTable(kintar_connection* connection, const std::string& name) {
  char sql[160];
  std::snprintf(sql, sizeof sql, MemoryTable, name.c_str());
  qesa::test::runSql(connection, sql);
}

// Eight connections that each sent one 20 MiB value and then sit idle hold at
// most 32 MiB more than freshly connected: the buffer a request grows into
// goes back to the process, which keeps one of that size for all of them.
// Counted by the library (the buffers the connections and the process keep)
// and by the heap (the bytes in use).
TEST(LargeRequestMemory, IdleConnectionsHoldNoGrownBuffer) {
  const TestServer server;
  std::vector<kintar_connection*> connections(8, nullptr);
  for (kintar_connection*& connection : connections) {
    qesa::test::connectTestUser(connection, server.port());
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  }
  createTable(connections[0], "IDLE20");
  const std::string value = makeValue(Kind::Ascii, 20 * MiB, 'I');
  VELQOR::LargePacketStore& store = VELQOR::LargePacketStore::process();
  store.freeAll();  // what earlier tests of this process left
  const auto kept = [&] {
    std::uint64_t bytes = 0;
    std::size_t buffers = 0;
    for (kintar_connection* connection : connections) {
      bytes += connection->connection->getImplementation()->keptPacketBytes(buffers);
    }
    return std::int64_t(bytes + store.keptBytes(buffers));
  };
  const std::int64_t keptBefore = kept();
  const std::int64_t heapBefore = heapInUse();
  for (std::size_t i = 0; i < connections.size(); ++i) {
    kintar_stmt* insert = kintar_prepare(connections[i], "INSERT INTO IDLE20 VALUES (?, ?, ?)");
    ASSERT_NE(insert, nullptr) << errorText(connections[i]);
    ASSERT_EQ(insertRow(insert, int(i + 1), value, Kind::Ascii), 1) << errorText(connections[i]);
    kintar_free_stmt(insert);
  }
  const std::int64_t keptAfter = kept();
  const std::int64_t heapAfter = heapInUse();
  EXPECT_LE(keptAfter - keptBefore, std::int64_t(32 * MiB));
  EXPECT_GE(keptAfter - keptBefore, std::int64_t(20 * MiB));  // the one kept for the next
  EXPECT_LE(heapAfter - heapBefore, std::int64_t(32 * MiB));
  for (kintar_connection* connection : connections) qesa::test::disconnectTestUser(connection);
}

// A 20 and a 50 MiB value, each repeated and the two in turn, on one
// connection: the first request of each size takes fresh pages, every later
// one finds the buffer of its size with its pages in memory.
TEST(LargeRequestMemory, RepeatedAndAlternatingSizesTakeNoFreshPages) {
  const TestServer server;
  kintar_connection* connection = nullptr;
  qesa::test::connectTestUser(connection, server.port());
  ASSERT_NE(connection, nullptr);
  createTable(connection, "TURNS");
  const std::string values[] = {makeValue(Kind::Ascii, 20 * MiB, 'T'), makeValue(Kind::Ascii, 50 * MiB, 'F')};
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO TURNS VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  VELQOR::LargePacketStore::process().freeAll();
  long first[2] = {-1, -1};
  const int sizes[] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0};
  int k = 0;
  for (int size : sizes) {
    SCOPED_TRACE("request " + std::to_string(k + 1) + ", " + (size == 0 ? "20" : "50") + " MiB");
    const long before = threadPageFaults();
    ASSERT_EQ(insertRow(insert, ++k, values[size], Kind::Ascii), 1) << errorText(connection);
    const long faults = threadPageFaults() - before;
    // The server keeps no more than one value.
    qesa::test::runSql(connection, "DELETE FROM TURNS");
    if (first[size] < 0) {
      first[size] = faults;
      // Fresh pages are seen: the buffer's, at least half of them.
      EXPECT_GT(faults, long(values[size].size() / 4096 / 2));
    } else {
      EXPECT_LT(faults, first[size] / 16);
    }
  }
  kintar_free_stmt(insert);
  qesa::test::disconnectTestUser(connection);
}

// A 50 and a 16 MiB SQL text executed directly, each repeated and the two
// in turn: the first execute of each size takes fresh pages (the buffer the
// text is converted into and its request's), every later one finds both kept
// with their pages in memory. The two conversion buffers fit the store's
// bound together.
TEST(LargeRequestMemory, RepeatedLargeSqlTextTakesNoFreshPages) {
  const TestServer server;
  kintar_connection* connection = nullptr;
  qesa::test::connectTestUser(connection, server.port());
  ASSERT_NE(connection, nullptr);
  const std::string texts[] = {"SELECT 1 FROM DUMMY /*" + std::string(50 * MiB, 'c') + "*/",
                               "SELECT 1 FROM DUMMY /*" + std::string(16 * MiB, 's') + "*/"};
  VELQOR::LargePacketStore::freeProcessStores();
  long first[2] = {-1, -1};
  const int sizes[] = {0, 0, 1, 0, 1};
  int k = 0;
  for (int size : sizes) {
    SCOPED_TRACE("execute " + std::to_string(++k) + ", " + (size == 0 ? "50" : "16") + " MiB");
    const long before = threadPageFaults();
    kintar_stmt* statement = kintar_execute_direct(connection, texts[size].c_str());
    const long faults = threadPageFaults() - before;
    ASSERT_NE(statement, nullptr) << errorText(connection);
    kintar_free_stmt(statement);
    if (first[size] < 0) {
      first[size] = faults;
      EXPECT_GT(faults, long(texts[size].size() / 4096));
    } else {
      EXPECT_LT(faults, first[size] / 16);
    }
  }
  qesa::test::disconnectTestUser(connection);
}

// An 8 MiB SQL text prepared and freed again and again, with the statement
// cache off and on: after the first, a prepare takes fresh pages for no more
// than the one copy of the text its parse information keeps, and none when the
// cache serves it. Looking the text up in the cache copies nothing.
TEST(LargeRequestMemory, RepeatedPrepareOfALargeTextTakesNoFreshCopies) {
  const TestServer server;
  const std::string sql = "SELECT 1 FROM DUMMY /*" + std::string(8 * MiB, 'p') + "*/";
  const long textPages = long(sql.size() / 4096);
  const struct {
    const char* properties;
    long copies;  // the fresh copies of the text allowed per prepare
  } cases[] = {{"", 1}, {";STATEMENTCACHESIZE=10", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    ASSERT_EQ(kintar_init(nullptr), 1);
    kintar_connection* connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string connect =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234" + c.properties;
    ASSERT_EQ(kintar_connect(connection, connect.c_str()), 1) << errorText(connection);
    // The fewest of the repeats: a copy made by every prepare shows in each,
    // while a busy machine's stray faults (the sanitizer's allocator giving
    // pages back under load) hit one prepare, not all.
    long fewest = LONG_MAX;
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE("prepare " + std::to_string(k));
      const long before = threadPageFaults();
      kintar_stmt* statement = kintar_prepare(connection, sql.c_str());
      ASSERT_NE(statement, nullptr) << errorText(connection);
      kintar_free_stmt(statement);
      // The first fills the kept buffers.
      if (k > 1) fewest = std::min(fewest, threadPageFaults() - before);
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow and meta pages follow its own bookkeeping, not
    // the heap's (several times a page, more under load): no count to hold.
    (void)fewest;
#else
    // Half a text more: what a copy's pages cost besides (under ASan their
    // shadow) and the small allocations.
    EXPECT_LT(fewest, c.copies * textPages + textPages / 2);
#endif
    qesa::test::disconnectTestUser(connection);
  }
}

// A 60 and a 25 MB value and a 2 MiB SQL text leave their grown buffers with
// the process; a fini that another init still balances keeps them, the last
// one frees them (as the library's detach does), and so does the last fini of
// a later use.
TEST(LargeRequestMemory, TheLastFiniFreesTheKeptBuffers) {
  const TestServer server;
  const auto keptIn = [](VELQOR::LargePacketStore& store) {
    std::size_t buffers = 0;
    return store.keptBytes(buffers);
  };
  const auto kept = [&] { return keptIn(VELQOR::LargePacketStore::process()); };
  const auto keptTexts = [&] { return keptIn(VELQOR::LargePacketStore::sqlTexts()); };
  const auto sendValues = [&](const std::string& table, const std::vector<std::size_t>& sizes) {
    kintar_connection* connection = nullptr;
    qesa::test::connectTestUser(connection, server.port());
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
    // A large SQL text leaves its buffer with the process too (first: the values take the two request slots).
    const std::string sql = "SELECT 1 FROM DUMMY /*" + std::string(2 * MiB, 'c') + "*/";
    kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
    ASSERT_NE(query, nullptr) << errorText(connection);
    kintar_free_stmt(query);
    createTable(connection, table);
    kintar_stmt* insert = kintar_prepare(connection, ("INSERT INTO " + table + " VALUES (?, ?, ?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    int k = 0;
    for (std::size_t bytes : sizes) {
      ASSERT_EQ(insertRow(insert, ++k, makeValue(Kind::Ascii, bytes, 'L'), Kind::Ascii), 1) << errorText(connection);
      qesa::test::runSql(connection, ("DELETE FROM " + table).c_str());
    }
    kintar_free_stmt(insert);
    qesa::test::disconnectTestUser(connection);
  };
  ASSERT_EQ(kintar_init(nullptr), 1);  // an application's own, kept across the connection's fini
  sendValues("FINI1", {60000000, 25000000});
  EXPECT_GE(kept(), std::uint64_t(85000000));
  EXPECT_GE(keptTexts(), std::uint64_t(2 * MiB));
  kintar_fini();
  EXPECT_EQ(kept(), 0u);
  EXPECT_EQ(keptTexts(), 0u);
  sendValues("FINI2", {25000000});
  EXPECT_EQ(kept(), 0u);
  EXPECT_EQ(keptTexts(), 0u);
}

// A large SQL text traced to the standard output, executed and freed: the
// trace keeps no copy of it (the connection's trace stream gives the line's
// room back once the line is out). What the heap holds more is only what the
// buffer stores keep for the next large request.
TEST(LargeRequestMemory, ALargeSqlTextTracedToStdoutLeavesNoCopy) {
  const TestServer server;
  const auto kept = [] {
    std::size_t buffers = 0;
    return std::int64_t(VELQOR::LargePacketStore::process().keptBytes(buffers) +
                        VELQOR::LargePacketStore::sqlTexts().keptBytes(buffers));
  };
  ASSERT_EQ(kintar_init(nullptr), 1);
  kintar_connection* connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  testing::internal::CaptureStdout();
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                           ";UID=TESTUSER;PWD=Test1234;traceFile=stdout;traceOptions=SQL=DEBUG";
  const int connected = kintar_connect(connection, text.c_str());
  if (connected != 1) testing::internal::GetCapturedStdout();
  ASSERT_EQ(connected, 1) << errorText(connection);
  const auto keptByTheConnection = [&] {
    std::size_t buffers = 0;
    return std::int64_t(connection->connection->getImplementation()->keptPacketBytes(buffers));
  };
  qesa::test::runSql(connection, "SELECT 1 FROM DUMMY");  // the thread's trace stream is made
  const std::string sql = "SELECT 1 FROM DUMMY /*" + std::string(8 * MiB, 't') + "*/";
  const std::int64_t before = heapInUse() - kept() - keptByTheConnection();
  kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
  const std::string error = errorText(connection);
  if (query != nullptr) kintar_free_stmt(query);
  const std::int64_t after = heapInUse() - kept() - keptByTheConnection();
  qesa::test::disconnectTestUser(connection);
  const std::string trace = testing::internal::GetCapturedStdout();
  ASSERT_NE(query, nullptr) << error;
  EXPECT_NE(trace.find(sql), std::string::npos);  // the text was traced, whole
  EXPECT_LT(after - before, std::int64_t(2 * MiB));
}

// Four connections on four threads send values of 2 to 5 MB at once, text and
// binary, sizes near and far apart: each request grows into a buffer the
// process kept or one of its own, never one another request uses, and every
// value arrives whole.
TEST(LargeRequestThreads, ConnectionsSendLargeValuesAtOnce) {
  const TestServer server;
  constexpr int Threads = 4;
  constexpr int Rows = 3;
  std::vector<kintar_connection*> connections(Threads, nullptr);
  for (kintar_connection*& connection : connections) {
    qesa::test::connectTestUser(connection, server.port());
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  }
  createTable(connections[0], "ATONCE");
  const std::size_t sizes[Rows] = {2000000, 5000000, 2500000};
  const auto kindOf = [](int t) { return t % 2 == 0 ? Kind::Ascii : Kind::Binary; };
  const auto valueOf = [&](int t, int row) {
    return makeValue(kindOf(t), sizes[(row + t) % Rows] + std::size_t(t), char('A' + t * Rows + row));
  };
  std::vector<std::string> failures(Threads);
  std::latch start(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      kintar_connection* connection = connections[std::size_t(t)];
      std::vector<std::string> values;
      for (int row = 0; row < Rows; ++row) values.push_back(valueOf(t, row));
      kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO ATONCE VALUES (?, ?, ?)");
      start.arrive_and_wait();
      for (int row = 0; insert != nullptr && row < Rows; ++row) {
        if (insertRow(insert, t * Rows + row, values[std::size_t(row)], kindOf(t)) != 1) {
          failures[std::size_t(t)] = "row " + std::to_string(row) + ": " + errorText(connection);
          break;
        }
      }
      if (insert == nullptr) failures[std::size_t(t)] = "prepare: " + errorText(connection);
      kintar_free_stmt(insert);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(failures[std::size_t(t)], "") << "thread " << t;
    for (int row = 0; row < Rows; ++row) {
      const std::string expected = valueOf(t, row);
      const std::string value = storedValue(connections[0], "ATONCE", t * Rows + row, kindOf(t));
      ASSERT_EQ(value.size(), expected.size()) << "thread " << t << " row " << row;
      EXPECT_TRUE(value == expected) << "thread " << t << " row " << row;
    }
  }
  for (kintar_connection* connection : connections) qesa::test::disconnectTestUser(connection);
}

}  // namespace
