// An abort that lands while a large request is built (a long SQL text
// measured or converted, a bound value of megabytes measured or written into
// the request) ends the call within a block of the build, not after the whole
// build: the call fails as an aborted send does, nothing reaches the server,
// and the next call on the connection connects again and works. The build's
// block seam tells the test when a block is done; the abort is given from
// another thread at one of them, and the build goes on only once it has
// returned. A direct text lies in memory that cannot be read past the block
// after the one the abort comes at: a build that looks further faults.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::binding;
using qesa::test::errorText;
using qesa::test::TestServer;

constexpr std::size_t MB = 1000000;
constexpr int ConnectionDown = -10807;

// The seam: at block `abortAt` another thread aborts `connection`; the build
// waits (bounded) until that abort has returned. Every block seen is noted.
struct AbortAtBlock {
  static inline kintar_connection* connection = nullptr;
  static inline std::uint64_t abortAt = 0;
  static inline std::atomic<std::uint64_t> lastBlock{0};
  static inline std::thread aborter;
  static inline std::mutex mutex;
  static inline std::condition_variable returned;
  static inline bool abortReturned = false;

  static void onBlock(std::uint64_t block) {
    if (block > lastBlock.load()) lastBlock = block;
    if (block != abortAt) return;
    aborter = std::thread([] {
      kintar_abort(connection);
      std::lock_guard<std::mutex> hold(mutex);
      abortReturned = true;
      returned.notify_all();
    });
    std::unique_lock<std::mutex> hold(mutex);
    if (!returned.wait_for(hold, std::chrono::seconds(20), [] { return abortReturned; })) {
      ADD_FAILURE() << "kintar_abort did not return within 20 s";
    }
  }

  explicit AbortAtBlock(kintar_connection* c, std::uint64_t at) {
    connection = c;
    abortAt = at;
    lastBlock = 0;
    abortReturned = false;
    VELQOR::BuildWatch::setBlockHook(&onBlock);
  }
  ~AbortAtBlock() {
    VELQOR::BuildWatch::setBlockHook(nullptr);
    if (aborter.joinable()) aborter.join();
    connection = nullptr;
  }
};

// `unit` repeated up to about `bytes`.
std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string value = unit;
  value.reserve(bytes);
  while (value.size() * 2 <= bytes) value += value;
  while (value.size() + unit.size() <= bytes) value += unit;
  return value;
}

// Characters of 1 to 4 bytes in UTF-8, and the same in UTF-16LE.
const std::string MultibyteUtf8 =
    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    "a";
const std::string MultibyteUtf16 = std::string(
    "\xE9\x00\xAC\x20\x3D\xD8\x00\xDE"
    "a\x00",
    10);

// An ASCII statement text as UTF-16LE.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) out += {c, '\0'};
  return out;
}

// A copy of text of which only about the first `readable` bytes can be read.
class GuardedText {
 public:
  GuardedText(const std::string& text, std::size_t readable) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    size_ = (text.size() + page - 1) / page * page;
    void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
    data_ = static_cast<char*>(mapped);
    std::memcpy(data_, text.data(), text.size());
    const std::size_t guarded = (readable + page - 1) / page * page;
    if (guarded < size_ && ::mprotect(data_ + guarded, size_ - guarded, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedText() { ::munmap(data_, size_); }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  const char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

enum class Road { DirectText, DirectUcs2Text, BoundUtf8, BoundUcs2 };

TEST(AbortWhileBuilding, EndsTheCallWithinABlock) {
  const TestServer server;
  // The direct texts are stopped while their length is found, the UTF-8
  // value while it is measured and converted, the UCS-2 value while it is
  // written into the request (its measure takes about 28 blocks).
  const struct {
    const char* name;
    Road road;
    std::size_t bytes;
    std::uint64_t abortAt;
  } cases[] = {{"direct 40 MB SQL text", Road::DirectText, 40 * MB, 3},
               {"direct 40 MB UCS-2 SQL text", Road::DirectUcs2Text, 40 * MB, 3},
               {"bound 30 MB UTF-8 value", Road::BoundUtf8, 30 * MB, 3},
               {"bound 30 MB UCS-2 value", Road::BoundUcs2, 30 * MB, 40}};
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ucs2 = c.road == Road::BoundUcs2 || c.road == Road::DirectUcs2Text;
    ASSERT_EQ(kintar_init(nullptr), 1);
    kintar_connection* connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                             ";UID=TESTUSER;PWD=Test1234;AUTOCOMMIT=1" + (ucs2 ? ";CHARSET=UCS2" : "");
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    // Statement texts in the connection's character set, terminated.
    auto sql = [&](const std::string& statement) {
      return ucs2 ? utf16le(statement) + std::string(2, '\0') : statement;
    };
    const std::string name = "ABORTED" + std::to_string(++table);
    auto rows = [&]() -> long long {
      kintar_stmt* query = kintar_execute_direct(connection, sql("SELECT COUNT(*) FROM " + name).c_str());
      EXPECT_NE(query, nullptr) << errorText(connection);
      if (query == nullptr) return -1;
      long long n = -1;
      kintar_data_value value{};
      if (kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &value) == 1) {
        n = value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
      }
      kintar_free_stmt(query);
      return n;
    };
    kintar_stmt* create =
        kintar_execute_direct(connection, sql("CREATE TABLE " + name + " (K INTEGER, A NVARCHAR(5000))").c_str());
    ASSERT_NE(create, nullptr) << errorText(connection);
    kintar_free_stmt(create);

    int ok = -1;
    std::uint64_t lastBlock = 0;
    if (c.road == Road::DirectText || c.road == Road::DirectUcs2Text) {
      std::string statement = "INSERT INTO " + name + " VALUES (1, '";
      statement.append(ucs2 ? c.bytes / 2 : c.bytes, 'x');
      statement += "')";
      // Readable up to the block after the one the abort comes at.
      const GuardedText text(ucs2 ? sql(statement) : statement + '\0',
                             (c.abortAt + 1) * VELQOR::BuildWatch::BlockBytes);
      const AbortAtBlock seam(connection, c.abortAt);
      ok = kintar_execute_immediate(connection, text.data());
      lastBlock = AbortAtBlock::lastBlock;
    } else {
      const std::string value = repeated(ucs2 ? MultibyteUtf16 : MultibyteUtf8, c.bytes);
      kintar_stmt* insert = kintar_prepare(connection, sql("INSERT INTO " + name + " VALUES (1, ?)").c_str());
      ASSERT_NE(insert, nullptr) << errorText(connection);
      int64_t length = int64_t(value.size());
      int32_t notNull = 0;
      const kintar_bind_data bound =
          binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(value.data()), value.size(), &length, &notNull);
      ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1) << errorText(connection);
      {
        const AbortAtBlock seam(connection, c.abortAt);
        ok = kintar_execute(insert);
        lastBlock = AbortAtBlock::lastBlock;
      }
      kintar_free_stmt(insert);
    }
    const int code = kintar_error(connection, nullptr, 0);
    const std::string failure = errorText(connection);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(code, ConnectionDown) << failure;
    EXPECT_EQ(failure, "Connection down: [89010] Socket operation aborted by application request");
    // The build stopped at the block the abort came at.
    EXPECT_EQ(lastBlock, c.abortAt);
    // The next call connects again; nothing of the request reached the server.
    EXPECT_EQ(rows(), 0) << errorText(connection);
    EXPECT_EQ(kintar_execute_immediate(connection, sql("INSERT INTO " + name + " VALUES (2, 'after')").c_str()), 1)
        << errorText(connection);
    EXPECT_EQ(rows(), 1);
    qesa::test::disconnectTestUser(connection);
  }
}

// A batch (under autocommit: not split) whose second row holds 3 MB of wide
// UTF-8 characters is stopped by an abort at its first block. None of its rows
// was executed: each reads -2 (0 is for rows left unsent by a later value that
// could not be converted, which is not what happened).
// FAILS at 91fe8c31: the row before the stopped value reads 0.
TEST(AbortWhileBuilding, RowsOfAStoppedBatchReadNotExecuted) {
  const TestServer server;
  ASSERT_EQ(kintar_init(nullptr), 1);
  kintar_connection* connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  const std::string text =
      "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;AUTOCOMMIT=1";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  ASSERT_EQ(kintar_set_autocommit(connection, 1), 1) << errorText(connection);
  qesa::test::runSql(connection, "CREATE TABLE ABORTEDBATCH (A NVARCHAR(5000))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO ABORTEDBATCH VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  // Three rows of one element size: a short value, 3 MB of wide characters, a short one.
  const std::size_t element = 3 * MB;
  std::string buffer(3 * element, 'v');
  const std::string wide = repeated(MultibyteUtf8, element);
  buffer.replace(element, wide.size(), wide);
  int64_t lengths[3] = {5, int64_t(wide.size()), 5};
  int32_t nulls[3] = {0, 0, 0};
  ASSERT_EQ(kintar_set_batch_size(insert, 3), 1);
  const kintar_bind_data bound = binding(KINTAR_PARAM_IN, A_STRING, buffer.data(), element, lengths, nulls);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1) << errorText(connection);
  int ok = -1;
  std::uint64_t lastBlock = 0;
  {
    const AbortAtBlock seam(connection, 1);
    ok = kintar_execute(insert);
    lastBlock = AbortAtBlock::lastBlock;
  }
  EXPECT_EQ(lastBlock, 1u);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), ConnectionDown) << errorText(connection);
  const int32_t* statuses = kintar_get_row_status(insert);
  ASSERT_NE(statuses, nullptr);
  EXPECT_EQ(std::vector<int32_t>(statuses, statuses + 3), (std::vector<int32_t>{-2, -2, -2}));
  kintar_free_stmt(insert);
  qesa::test::disconnectTestUser(connection);
}

}  // namespace
