// What the call interface refuses of the application's bound input before
// anything is sent, against the test server: lengths beyond the bound
// element (the buffer ends at a page that cannot be read), negative lengths
// other than NULL, batch sizes outside what the interface can hold, a
// parameter left unbound (before anything is sized by the batch size), and
// value kinds outside the enumeration.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::sqlState;
using qesa::test::TestServer;

constexpr const char* InvalidLengthOfSecond = "Invalid length or indicator value for parameter (2)";

// Bytes that end where a page nobody may read begins: a read past them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    page = std::size_t(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    if (base == nullptr || mprotect(base + page, page, PROT_NONE) != 0) return;
    data = base + page - bytes.size();
    std::memcpy(data, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (base != nullptr) munmap(base, 2 * page);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  char* data = nullptr;

 private:
  std::size_t page = 0;
  char* base = nullptr;
};

kintar_bind_data inputOf(kintar_data_type type, void* buffer, uint64_t size, int64_t* length, int32_t* isNull) {
  return qesa::test::binding(KINTAR_PARAM_IN, type, buffer, size, length, isNull);
}

// A kind the enumeration has no name for, put in as the application's bytes would be.
void setRawKind(kintar_data_value& value, int32_t kind) {
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + offsetof(kintar_data_value, type), &kind, sizeof kind);
}

// Runs work in a child whose address space may grow by `headroom` bytes at
// most, so an allocation sized by a large batch fails there (under ASan the
// child dies of it) instead of taking the machine's memory. Answers what work
// returned, or empty when the child did not end normally. The child leaves
// with _exit: nothing of the parent's sessions is closed or sent.
std::string inLimitedAddressSpace(std::size_t headroom, const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    unsigned long long sizeKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) sizeKb = std::stoull(line.substr(7));
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(sizeKb * 1024 + headroom);
    if (sizeKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const std::string said = work();
    const ssize_t written = write(fds[1], said.data(), said.size());
    _exit(written == ssize_t(said.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "";
}

class BoundInputApiTest : public ::testing::Test {
 protected:
  void SetUp() override { qesa::test::connectTestUser(connection, server.port()); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  void run(const char* sql) { qesa::test::runSql(connection, sql); }

  // The second column of each row of the table, in hexadecimal, as "B1|B2|".
  std::string contents(const char* table) {
    const std::string sql =
        std::string("SELECT CASE WHEN B IS NULL THEN 'NULL' ELSE HEX(B) END FROM ") + table + " ORDER BY A";
    kintar_stmt* query = kintar_execute_direct(connection, sql.c_str());
    EXPECT_NE(query, nullptr) << errorText(connection);
    std::string rows;
    while (query != nullptr && kintar_fetch_next(query) == 1) {
      kintar_data_value value{};
      EXPECT_EQ(kintar_get_column(query, 0, &value), 1) << errorText(connection);
      rows += std::string(static_cast<char*>(value.buffer), size_t(*value.length));
      rows += "|";
    }
    kintar_free_stmt(query);
    return rows;
  }

  void expectInvalidLength(const char* message) {
    EXPECT_EQ(errorText(connection), message);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10307);
    EXPECT_EQ(sqlState(connection), "HY090");
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

struct BeyondCase {
  const char* what;
  kintar_data_type kind;
  const char* column;
  std::vector<int64_t> lengths;  // one per row; elements of 4 bytes
};

// A length beyond the element's buffer_size is refused before anything is
// read: the bytes after the element belong to the next row or to no one.
TEST_F(BoundInputApiTest, LengthBeyondTheBufferIsRefusedAndNothingSent) {
  const BeyondCase cases[] = {
      {"text, one row", A_STRING, "NVARCHAR(20)", {5}},
      {"binary, one row", A_BINARY, "VARBINARY(20)", {5}},
      {"text, first row reaching into the second", A_STRING, "NVARCHAR(20)", {6, 4}},
      {"binary, last row past the end", A_BINARY, "VARBINARY(20)", {4, 5}},
  };
  int table = 0;
  for (const BeyondCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "BEYOND" + std::to_string(++table);
    run(("CREATE TABLE " + name + " (A INTEGER, B " + c.column + ")").c_str());
    kintar_stmt* insert = kintar_prepare(connection, ("INSERT INTO " + name + " VALUES (?, ?)").c_str());
    ASSERT_NE(insert, nullptr) << errorText(connection);
    const size_t rows = c.lengths.size();
    GuardedBytes bytes(std::string("abcdefgh").substr(0, 4 * rows));
    ASSERT_NE(bytes.data, nullptr);
    std::vector<int32_t> ids(rows), notNull(rows, 0);
    std::vector<int64_t> idLengths(rows, 4), lengths = c.lengths;
    for (size_t r = 0; r < rows; ++r) ids[r] = int32_t(r);
    kintar_bind_data id = inputOf(A_VAL32, ids.data(), 4, idLengths.data(), notNull.data());
    kintar_bind_data value = inputOf(c.kind, bytes.data, 4, lengths.data(), notNull.data());
    ASSERT_EQ(kintar_set_batch_size(insert, uint32_t(rows)), 1);
    ASSERT_EQ(kintar_bind_param(insert, 0, &id), 1);
    ASSERT_EQ(kintar_bind_param(insert, 1, &value), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    expectInvalidLength(InvalidLengthOfSecond);
    EXPECT_EQ(contents(name.c_str()), "");

    // The whole element is still readable.
    for (int64_t& length : lengths) length = 4;
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    kintar_free_stmt(insert);
    EXPECT_EQ(contents(name.c_str()), rows == 1 ? "61626364|" : "61626364|65666768|");
  }
}

// Only NULL (-1) is a negative length of a value in a buffer: anything else
// once turned the value into data at execute and reported success for a row
// never written.
TEST_F(BoundInputApiTest, NegativeLengthsOtherThanNullAreRefused) {
  run("CREATE TABLE NEG (A INTEGER, B NVARCHAR(20))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO NEG VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  char text[] = "abcd";
  int32_t one = 1, notNull = 0;
  int64_t four = 4;
  for (const int64_t negative :
       {int64_t(-2), int64_t(-3), int64_t(-4), int64_t(-5), int64_t(-100), int64_t(-105), INT64_MIN}) {
    SCOPED_TRACE(negative);
    int64_t length = negative;
    kintar_bind_data a = inputOf(A_VAL32, &one, 4, &four, &notNull);
    kintar_bind_data b = inputOf(A_STRING, text, 4, &length, &notNull);
    ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
    ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    expectInvalidLength(InvalidLengthOfSecond);

    // The same for a number's length.
    length = 4;
    int64_t numberLength = negative;
    a = inputOf(A_VAL32, &one, 4, &numberLength, &notNull);
    ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    expectInvalidLength("Invalid length or indicator value for parameter (1)");
  }
  EXPECT_EQ(contents("NEG"), "");

  int64_t nullLength = -1;
  kintar_bind_data a = inputOf(A_VAL32, &one, 4, &four, &notNull);
  kintar_bind_data b = inputOf(A_STRING, text, 4, &nullLength, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 1);
  kintar_free_stmt(insert);
  EXPECT_EQ(contents("NEG"), "NULL|");
}

// The batch size is a row count the interface can report back (an int), and
// a refused one says why and leaves the size as it was.
TEST_F(BoundInputApiTest, BatchSizeOutsideItsBoundsIsRefused) {
  run("CREATE TABLE BS (A INTEGER, B NVARCHAR(20))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO BS VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  EXPECT_EQ(kintar_set_batch_size(insert, 0), 0);
  EXPECT_EQ(errorText(connection), "Invalid row array size 0");
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10856);
  EXPECT_EQ(kintar_get_batch_size(insert), 1);
  EXPECT_EQ(kintar_set_batch_size(insert, 0xFFFFFFFFu), 0);
  EXPECT_EQ(errorText(connection), "The batch size must not exceed 2147483647.");
  EXPECT_EQ(kintar_get_batch_size(insert), 1);
  EXPECT_EQ(kintar_set_batch_size(insert, 2147483648u), 0);
  ASSERT_EQ(kintar_set_batch_size(insert, 2147483647u), 1);
  EXPECT_EQ(kintar_get_batch_size(insert), 2147483647);

  ASSERT_EQ(kintar_set_batch_size(insert, 2), 1);
  int32_t ids[2] = {1, 2}, notNull[2] = {0, 0};
  int64_t idLengths[2] = {4, 4}, lengths[2] = {2, 3};
  char texts[2][4] = {"xy", "xyz"};
  kintar_bind_data a = inputOf(A_VAL32, ids, 4, idLengths, notNull);
  kintar_bind_data b = inputOf(A_STRING, texts, 4, lengths, notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
  EXPECT_EQ(kintar_set_batch_size(insert, 0), 0);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);
  EXPECT_EQ(contents("BS"), "7879|78797A|");
}

// A parameter left unbound fails the execute before the indicators and row
// statuses of 2147483647 rows (16 and 8 GiB) are made; the statement runs
// once it is bound.
TEST_F(BoundInputApiTest, AnUnboundParameterIsRefusedBeforeTheBatchIsSized) {
  run("CREATE TABLE UB (A INTEGER, B NVARCHAR(20))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO UB VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t ids[2] = {1, 2}, notNull[2] = {0, 0};
  int64_t idLengths[2] = {4, 4}, lengths[2] = {1, 2};
  char texts[2][4] = {"u", "uv"};
  kintar_bind_data a = inputOf(A_VAL32, ids, 4, idLengths, notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  ASSERT_EQ(kintar_set_batch_size(insert, 2147483647u), 1);
  EXPECT_EQ(kintar_get_row_status(insert), nullptr);  // one status, not 2147483647

  const std::string said = inLimitedAddressSpace(std::size_t(512) << 20, [&] {
    const int rc = kintar_execute(insert);
    const int code = kintar_error(connection, nullptr, 0);
    const std::string text = errorText(connection), state = sqlState(connection);
    const bool statuses = kintar_get_row_status(insert) != nullptr;
    return std::to_string(rc) + "|" + std::to_string(code) + "|" + state + "|" + text + "|" +
           (statuses ? "statuses" : "none");
  });
  EXPECT_EQ(said, "0|-10304|07002|Parameter/Column (2) not bound.|none");

  kintar_bind_data b = inputOf(A_STRING, texts, 4, lengths, notNull);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
  ASSERT_EQ(kintar_set_batch_size(insert, 2), 1);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  EXPECT_EQ(statuses[0], 1);
  EXPECT_EQ(statuses[1], 1);
  kintar_free_stmt(insert);
  EXPECT_EQ(contents("UB"), "75|7576|");
}

// A kind outside the enumeration is read as the number it is and refused by
// the type map, for a parameter at the execute and a column at the fetch.
TEST_F(BoundInputApiTest, KindsOutsideTheEnumerationAreRefused) {
  run("CREATE TABLE K (A INTEGER, B NVARCHAR(20))");
  run("INSERT INTO K VALUES (1, 'x')");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO K VALUES (?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t two = 2, notNull = 0;
  int64_t four = 4, one = 1;
  kintar_bind_data a = inputOf(A_VAL32, &two, 4, &four, &notNull);
  kintar_bind_data b = inputOf(A_STRING, const_cast<char*>("y"), 1, &one, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &a), 1);
  for (const int32_t kind : {-1, 0, 13, INT32_MIN}) {
    SCOPED_TRACE(kind);
    setRawKind(b.value, kind);
    ASSERT_EQ(kintar_bind_param(insert, 1, &b), 1);
    EXPECT_EQ(kintar_execute(insert), 0);
    EXPECT_EQ(errorText(connection), "Invalid KINTAR Type '" + std::to_string(kind) + "'.");
  }
  kintar_free_stmt(insert);

  kintar_stmt* query = kintar_execute_direct(connection, "SELECT B FROM K");
  ASSERT_NE(query, nullptr) << errorText(connection);
  char buffer[8];
  int64_t length = 0;
  kintar_data_value column{buffer, sizeof buffer, &length, A_STRING, nullptr, 0};
  setRawKind(column, -1);
  ASSERT_EQ(kintar_bind_column(query, 0, &column), 1);
  EXPECT_EQ(kintar_fetch_next(query), 0);
  EXPECT_EQ(errorText(connection), "Invalid KINTAR Type '-1'.");
  kintar_free_stmt(query);
  EXPECT_EQ(contents("K"), "78|");
}

}  // namespace
