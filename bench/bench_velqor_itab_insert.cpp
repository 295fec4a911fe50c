// Bulk insert of the insert benchmarks' 1,000,000 rows of (INT, NVARCHAR(20),
// DECIMAL(15,2), TIMESTAMP) two ways, over a real connection on loopback to
// the in-process bench peer, in one run:
// - through the table writer: the application's table (ID TYPINT, AMOUNT
//   packed TYPP(15,2), CREATED TYPUTCL, NAME TYPC of 20 characters; 64 bytes
//   a row) handed over in chunks of n rows, each chunk completing the table
//   (so each is answered with its rows' counts, as a batch is); the chunks lie
//   ready in memory before the clock starts, as an application's table does,
//   and the writer reads each where it lies (the chunk area's offset moves);
// - through the prepared batch insert of the same statement: INT4 with NULLs
//   and three texts (the host types of bench_kintar_insert), batches of n.
// The peer expands every table chunk and folds its rows into a checksum that
// must equal the one of the rows meant (checked when the peer runs in this
// process). A TARQ table has no NULL: the INTs that are NULL elsewhere go as
// 0. Reported: the client's CPU time per row (the whole process's with the
// peer in a process of its own, QESA_BENCH_PEER, else the client thread's)
// and under callgrind the instructions of the same sections. Items are rows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchInsertTexts.hpp"
#include "BenchPeer.hpp"
#include "BenchPeerItab.hpp"
#include "BenchVelqorConnect.hpp"
#include "InstructionCount.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "MeasuredSection.hpp"
#include "PeerLocation.hpp"

using namespace VELQOR;
using qesa::bench::BenchRow;
using qesa::bench::dumpCounts;
using qesa::bench::InsertTexts;
using qesa::bench::ItabSink;
using qesa::bench::measured;

namespace {

constexpr std::int64_t Rows = InsertTexts::Rows;
constexpr const char* InsertSql = "INSERT INTO BENCH VALUES (?, ?, ?, ?)";
constexpr unsigned RowSize = 64;
constexpr std::uint64_t HeaderSize = sizeof(PlxChunkHeader_v0_0);

// The table's fields: ID at 0, AMOUNT at 8, CREATED at 16, NAME at 24.
const VELQOR_ItabFieldDescriptor Fields[] = {{0, TYPINT, 0, 4, 0, 0},
                                             {0, TYPC, 0, 2 * BenchRow::NameLength, 24, 1},
                                             {0, TYPP, BenchRow::DecimalScale, 8, 8, 2},
                                             {0, TYPUTCL, 0, 8, 16, 3}};

// Row r as the table holds it.
void putRow(std::int64_t r, unsigned char* line) {
  std::memset(line, 0, RowSize);
  const std::int32_t id = BenchRow::intIsNull(r) ? 0 : BenchRow::intValue(r);
  std::memcpy(line, &id, 4);
  // Packed decimal: 15 digits, the sign in the last half-byte.
  const std::int64_t c = BenchRow::decimalCoefficient(r);
  std::uint64_t m = std::uint64_t(c < 0 ? -c : c);
  unsigned char* packed = line + 8;
  packed[7] = c < 0 ? 0x0D : 0x0C;
  for (int nibble = 14; nibble >= 0; --nibble, m /= 10) {
    const unsigned digit = unsigned(m % 10);
    unsigned char& byte = packed[nibble / 2];
    byte = static_cast<unsigned char>(nibble % 2 == 0 ? byte | digit << 4 : byte | digit);
  }
  const std::int64_t ticks = BenchRow::timestampTicks(r);
  std::memcpy(line + 16, &ticks, 8);
  const int n = BenchRow::nameLength(r);
  for (int i = 0; i < BenchRow::NameLength; ++i) {
    line[24 + 2 * i] = static_cast<unsigned char>(i < n ? BenchRow::nameChar(r, i) : ' ');
  }
}

// Every chunk of chunkRows rows, one behind the other: header, then rows.
struct Chunks {
  explicit Chunks(std::int64_t chunkRows)
      : rows(chunkRows), bytes(HeaderSize + std::uint64_t(chunkRows) * RowSize), data(Rows / chunkRows * bytes) {
    for (std::int64_t k = 0; k < Rows / chunkRows; ++k) {
      unsigned char* area = data.data() + k * bytes;
      PlxChunkHeader_v0_0 header{};
      header.ROWCNT = std::uint32_t(chunkRows);
      header.BOX_COMPL = 1;
      header.STR_COMPL = 1;
      header.TAB_OFF = HeaderSize;
      header.TAB_LEN = std::uint64_t(chunkRows) * RowSize;
      std::memcpy(area, &header, sizeof header);
      for (std::int64_t i = 0; i < chunkRows; ++i) putRow(k * chunkRows + i, area + HeaderSize + i * RowSize);
      checksum = qesa::bench::itabFold(checksum, area + HeaderSize, header.TAB_LEN);
    }
  }
  std::int64_t rows;
  std::uint64_t bytes;
  std::vector<unsigned char> data;
  std::uint64_t checksum = 0;  // of every row, in order
};

class Client {
 public:
  Client() : m_connection(m_environment.getConnection()) {}
  ~Client() {
    (void)m_connection->close();
    m_environment.releaseConnection(m_connection);
  }
  Connection& connection() { return *m_connection; }
  bool connect(std::string& failure) { return qesa::bench::connectToSharedPeer(*m_connection, failure); }

 private:
  Environment m_environment{*GetClientRuntime()};
  Connection* m_connection;
};

// Runs insertAll (the rows inserted, or -1 with failure set) as the benchmark's
// iterations and reports the client CPU per row.
template <class InsertAll>
void measure(benchmark::State& state, const std::string& name, InsertAll insertAll) {
  std::int64_t cpu = 0;
  std::int64_t rows = 0;
  std::string failure;
  for (auto _ : state) {
    const std::int64_t n = measured(cpu, [&] { return insertAll(failure); });
    if (n < 0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    rows += n;
  }
  dumpCounts(name, rows);
  state.SetItemsProcessed(rows);
  if (rows > 0) state.counters["client_cpu_ns_per_row"] = double(cpu) / double(rows);
}

void BM_ItabWriterInsertOverLoopback(benchmark::State& state) {
  const Chunks chunks(state.range(0));
  Client client;
  std::string failure;
  PreparedStatement insert(client.connection());
  if (!client.connect(failure) || insert.prepare(InsertSql, -3, VELQOR_StringEncodingType::Ascii) != VELQOR_OK) {
    state.SkipWithError(failure.empty() ? insert.m_error.getErrorText() : failure.c_str());
    return;
  }
  PlxItabDescriptor_v0_0 descriptor{};
  descriptor.lsize = RowSize;
  descriptor.fields = Fields;
  descriptor.fcnt = sizeof Fields / sizeof Fields[0];
  VELQOR_ShmDescriptor memory{};
  memory.shmPtr = const_cast<unsigned char*>(chunks.data.data());
  memory.shmSize = chunks.bytes;
  ExecuteModifyParamData_v0_0 block{0, 0, &descriptor, &memory};
  measure(state, "BM_ItabWriterInsertOverLoopback/" + std::to_string(chunks.rows),
          [&](std::string& why) -> std::int64_t {
            memory.shmOffset = 0;
            if (insert.executeItab(&block, false) != VELQOR_OK || insert.getItabWriter() == nullptr) {
              why = std::string("executeItab: ") + insert.m_error.getErrorText();
              return -1;
            }
            ItabWriter& writer = *insert.getItabWriter();
            std::int64_t sent = 0;
            for (; sent < Rows; sent += chunks.rows, memory.shmOffset += chunks.bytes) {
              if (writer.write() != VELQOR_OK || insert.getRowsAffected() != chunks.rows) {
                why = "write at row " + std::to_string(sent) + ": " + insert.m_error.getErrorText();
                return -1;
              }
            }
            const ItabSink::Received received = ItabSink::received();
            const bool seen = qesa::bench::externalPeer() == nullptr;
            if (seen && (received.rows != std::uint64_t(Rows) || received.checksum != chunks.checksum)) {
              why = "the peer got other rows";
              return -1;
            }
            return sent;
          });
}
BENCHMARK(BM_ItabWriterInsertOverLoopback)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PreparedBatchInsertOverLoopback(benchmark::State& state) {
  const int batch = int(state.range(0));
  InsertTexts& v = InsertTexts::shared();
  std::vector<std::int64_t> idIndicators(Rows);
  for (std::int64_t r = 0; r < Rows; ++r) idIndicators[r] = v.idNulls[r] != 0 ? Parameter::NullData : 4;
  Client client;
  std::string failure;
  PreparedStatement insert(client.connection());
  if (!client.connect(failure) || insert.prepare(InsertSql, -3, VELQOR_StringEncodingType::Ascii) != VELQOR_OK ||
      insert.setRowArraySize(std::uint64_t(batch)) != VELQOR_OK) {
    state.SkipWithError(failure.empty() ? insert.m_error.getErrorText() : failure.c_str());
    return;
  }
  const auto bind = [&](std::int64_t first) {
    // The precision and scale of the public handle's binding.
    const std::int32_t noScale = Parameter::NoScale;
    return insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, &v.ids[first], &idIndicators[first], 4, 38, noScale, false) ==
               VELQOR_OK &&
           insert.bindParameter(2, VELQOR_HOSTTYPE_UTF8, &v.names[first * InsertTexts::NameBytes],
                                &v.nameLengths[first], InsertTexts::NameBytes, 38, noScale, false) == VELQOR_OK &&
           insert.bindParameter(3, VELQOR_HOSTTYPE_ASCII, &v.amounts[first * InsertTexts::AmountBytes],
                                &v.amountLengths[first], InsertTexts::AmountBytes, 38, noScale, false) == VELQOR_OK &&
           insert.bindParameter(4, VELQOR_HOSTTYPE_ASCII, &v.created[first * InsertTexts::CreatedBytes],
                                &v.createdLengths[first], InsertTexts::CreatedBytes, 38, noScale, false) == VELQOR_OK;
  };
  measure(state, "BM_PreparedBatchInsertOverLoopback/" + std::to_string(batch), [&](std::string& why) -> std::int64_t {
    std::int64_t sent = 0;
    for (; sent + batch <= Rows; sent += batch) {
      if (!bind(sent) || insert.executeBatchSelector() != VELQOR_OK || insert.getRowsAffected() != batch) {
        why = "batch at row " + std::to_string(sent) + ": " + insert.m_error.getErrorText();
        return -1;
      }
    }
    return sent;
  });
}
BENCHMARK(BM_PreparedBatchInsertOverLoopback)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
