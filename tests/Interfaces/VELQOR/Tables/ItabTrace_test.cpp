// The SQL and debug trace of a table written through the table writer and read
// back in two chunks through the table reader: the lines a trace reader looks
// for, as they stand.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "../ParameterData/ParameterDataTest.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

namespace {

using namespace VELQOR;

// Holds a table of one INTEGER column and a single chunk area that the writer and the reader
// share: put fills it for the write, and the reads later deliver their chunks into the same
// memory.
class ItabTraceTest : public VELQOR::testing::ParameterDataTest {
 protected:
  void SetUp() override {
    ParameterDataTest::SetUp();
    run("CREATE TABLE N (ID INTEGER)");
    // One row is a single 4-byte integer, the same stride that put uses.
    descriptor.lsize = 4;
    descriptor.fields = fields;
    descriptor.fcnt = 1;
  }

  // Rows 1 to count as one complete chunk.
  void put(std::uint32_t count) {
    // The count is not checked against the area: header and rows together must fit into its 4096
    // bytes.
    PlxChunkHeader_v0_0 header{};
    header.ROWCNT = count;
    // With both flags set, one write call hands over the whole table and no further chunk is
    // expected.
    header.BOX_COMPL = header.STR_COMPL = 1;
    // The rows follow the header directly, and the offset counts from the start of the area.
    header.TAB_OFF = sizeof header;
    header.TAB_LEN = 4 * count;
    std::memcpy(area.data(), &header, sizeof header);
    for (std::int32_t i = 1; i <= std::int32_t(count); ++i) {
      // Row i lies 4 * (i - 1) bytes behind the header: row 1 at 0, row 20 at 76, which ends at
      // the 80 bytes given as TAB_LEN.
      std::memcpy(area.data() + sizeof header + 4 * (i - 1), &i, 4);
    }
  }

  VELQOR_ItabFieldDescriptor fields[1] = {{0, 8, 0, 4, 0, 0}};
  PlxItabDescriptor_v0_0 descriptor{};
  std::vector<unsigned char> area = std::vector<unsigned char>(4096);
  // Takes the address and size of area, so it must be declared after it, and area must not be
  // resized afterwards.
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
};

TEST_F(ItabTraceTest, WriteAndReadAreTracedWithTheirLines) {
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("itab.prt").c_str());
  tracer.setTraceOptions("a:d:F");
  // The flag is shared beyond this connection, so its former value is kept and put back once the
  // trace has been read.
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);

  prepare("INSERT INTO N VALUES (?)");
  ExecuteModifyParamData_v0_0 modify{0, 0, &descriptor, &memory};
  ASSERT_EQ(statement->executeItab(&modify, false), VELQOR_OK) << statement->m_error.getErrorText();
  // The rows can be filled in after executeItab, because the block only points to the memory and
  // write sends what is there.
  put(20);
  ASSERT_EQ(statement->getItabWriter()->write(), VELQOR_OK) << statement->m_error.getErrorText();
  prepare("SELECT ID FROM N");
  ExecuteReadParamData_v0_0 read{0, 0, &descriptor, &memory};
  ASSERT_EQ(statement->executeItab(&read, false), VELQOR_OK) << statement->m_error.getErrorText();
  // 20 rows in reads of 10: the first answers DATA_TRUNC because rows remain, the second delivers
  // the rest and answers OK.
  ASSERT_EQ(statement->getItabReader()->read(10), VELQOR_DATA_TRUNC) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->getItabReader()->read(10), VELQOR_OK) << statement->m_error.getErrorText();

  // Lines still buffered must reach the file before it is read.
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("itab.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  for (const char* expected :
       {"isLocalOperation=FALSE\n", "::EXECUTE INSERT ITAB INSERT INTO N VALUES (?) ",
        // the preparation of the execute
        "SQL COMMAND : INSERT INTO N VALUES (?)\nENCODING    : ",
        "INPUT PARAMETERS\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n",
        "SQL COMMAND : SELECT ID FROM N\nENCODING    : ",
        // Outside autocommit a blank stands for "WITH COMMIT ".
        "::EXECUTE ITAB WRITE  INSERT INTO N VALUES (?) ", "BATCH SIZE: 1\n", "ITAB INPUT CHUNK:\n", "        DATA:\n",
        "maxFetchSize=10\n", "m_isLocalOperation=FALSE\n", "::EXECUTE SELECT ITAB SELECT ID FROM N ",
        "ccid=", "RECEIVED RESULTSET ID:", "DECOMPRESS DATA FROM TCP BUFFER TO SHM SEGMENT\n  SHM\n    PTR:",
        "  ITAB CHUNK PART\n    getReadData():", "  ANTICIPATE STRING SEGMENT\n    ALIGNMENT:",
        "  ANTICIPATED RESULT SIZE:104\n", "  FillCompress::safelyDecompress(", "    Compressed source\n",
        "ITAB RESULT CHUNK:", "  HEADER:\n", "  DATA:\n", "::READ SHM CHUNK ", "RESULTSET ID: "}) {
    // Each text is searched from the start of the trace, so its presence is checked but not the
    // order of the lines.
    EXPECT_NE(traced.find(expected), std::string::npos) << expected;
  }
  // One decompression for each of the two reads.
  EXPECT_EQ(trace_test::countOf(traced, "DECOMPRESS DATA FROM TCP BUFFER TO SHM SEGMENT\n"), 2u);
}

}  // namespace
