/*
 * Checks tracing that stays in memory until a listed error occurs. Lines go through writeLine into
 * the writer's ring; recordError sets the error state, and the next line makes the writer dump the
 * ring, mark the place and trace on for a while. finish closes the writer and returns the file
 * text, in which the tests look for the markers and their order. The option text lists the error
 * codes after E, then optionally a size and a count, as in a:E200001/1000/1.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Interfaces/Foundation/Trace/TraceErrorState.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

using namespace trace_test;
using VELQOR::TraceFlags;
using VELQOR::TraceWriter;

namespace {

void writeLine(TraceWriter& writer, const std::string& text) {
  auto* os = writer.getOrCreateStream(true);
  os->write(text.data(), static_cast<long>(text.size()));
  os->put('\n');
  os->flush();
}

// Changes just the error state and does not touch the writer, so a test has to write a line
// afterwards to see an effect.
void recordError(int code) {
  VELQOR::ErrorEncountered = true;
  VELQOR::TraceOnlyErrorCode = code;
}

class TraceOnlyOnError : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("onerror.prt");
    writer = std::make_unique<TraceWriter>(&runtime, nullptr);
    writer->setFileName(path.c_str());
  }
  // Destroys the writer before reading, so that the file is complete. The writer is null
  // afterwards, which makes this the last step of a test.
  std::string finish() {
    writer.reset();
    return readFile(path);
  }
  // runtime and dir are declared before writer and so are destroyed after it; the writer keeps a
  // pointer to the runtime and has its file in dir.
  TestRuntime runtime;
  ScratchDir dir;
  std::string path;
  std::unique_ptr<TraceWriter> writer;
};

TEST_F(TraceOnlyOnError, ListedErrorDumpsTheRingThenTheLine) {
  writer->setTraceOptions(TraceFlags("a:E200001", true));
  writeLine(*writer, "before 1");
  writeLine(*writer, "before 2");
  recordError(200002);  // not listed
  writeLine(*writer, "after other error");
  EXPECT_EQ(readFile(path).find("before 1"), std::string::npos);  // only header and settings so far
  recordError(200001);
  writeLine(*writer, "first line after the error");
  const std::string text = finish();
  const std::size_t start = text.find(
      "\n<--- SKIPPED 0 LINES --->\n\n<--- START DUMPING DUE TO ERROR OCCURRENCE 1/UNLIMITED (Error Code: 200001) "
      "--->\n");
  ASSERT_NE(start, std::string::npos) << text;
  const std::size_t here =
      text.find("\n<--- ERROR OCCURRENCE HERE 1/UNLIMITED (Error Code: 200001) --->\nfirst line after the error\n");
  ASSERT_NE(here, std::string::npos) << text;
  const std::size_t before = text.find("before 2\n");
  // The order matters: start marker, buffered lines, then the place of the error. A missing line
  // would give npos, the largest value, and fail the second comparison.
  EXPECT_TRUE(start < before && before < here);
  EXPECT_NE(text.find("\n<--- END OF ERROR 1/UNLIMITED (Error Code: 200001) --->\n"), std::string::npos);
  EXPECT_NE(text.find("Trace Only On Error Codes (Unlimited Occurences, Buffer Size = 51200): 200001\n"),
            std::string::npos);
}

TEST_F(TraceOnlyOnError, CountLimitStopsFurtherDumps) {
  // The last number limits the dumps for the code to one, which the markers show as 1/1 instead of
  // 1/UNLIMITED.
  writer->setTraceOptions(TraceFlags("a:E200001/1000/1", true));
  writeLine(*writer, "one");
  recordError(200001);
  writeLine(*writer, "after first");
  // Fill the ring so the window ends.
  for (int i = 0; i < 20; ++i) writeLine(*writer, std::string(60, 'f'));
  recordError(200001);
  writeLine(*writer, "after second");
  const std::string text = finish();
  EXPECT_EQ(countOf(text, "START DUMPING"), 1u) << text;
  EXPECT_NE(text.find("\n<--- END OF ERROR 1/1 (Error Code: 200001) --->\n\n<--- COUNT REACHED LIMIT (1), STOPPED "
                      "TRACING ERROR CODE 200001 --->\n"),
            std::string::npos)
      << text;
  // Once the limit is reached, the same error opens no new window, so this line stays out of the
  // file.
  EXPECT_EQ(text.find("after second"), std::string::npos);
}

TEST_F(TraceOnlyOnError, AnotherErrorInsideTheWindow) {
  writer->setTraceOptions(TraceFlags("a:E7,8", true));
  recordError(7);
  writeLine(*writer, "x");
  // The window of error 7 is still open here. Error 8 closes it, and as x is already in the file,
  // nothing is left to dump or skip. Its own count starts at 1.
  recordError(8);
  writeLine(*writer, "y");
  const std::string text = finish();
  EXPECT_NE(text.find("x\n\n<--- END OF ERROR 1/UNLIMITED (Error Code: 8) DUE TO ANOTHER ERROR OCCURRED --->\n\n<--- "
                      "SKIPPED 0 LINE --->\n\n<--- ERROR OCCURRENCE HERE 1/UNLIMITED (Error Code: 8) --->\ny\n"),
            std::string::npos)
      << text;
}

TEST_F(TraceOnlyOnError, WrappedRingStartsAtALineAndCountsSkippedLines) {
  writer->setTraceOptions(TraceFlags("a:E5/2000", true));                                // a ring of 1000 bytes
  // Numbers from 1000 to 1499 keep each line at 10 bytes, newline included, which makes the
  // skipped count exact.
  for (int i = 0; i < 500; ++i) writeLine(*writer, "line " + std::to_string(1000 + i));  // 10 bytes each
  recordError(5);
  writeLine(*writer, "after");
  const std::string text = finish();
  // 5000 bytes through a 1000-byte ring: the first pass fills it, 4000 bytes overwrite 400 line ends.
  EXPECT_NE(text.find("<--- SKIPPED 400 LINES --->"), std::string::npos) << text;
  const std::string dumpStart = "(Error Code: 5) --->\n";
  const std::size_t at = text.find(dumpStart);
  ASSERT_NE(at, std::string::npos);
  // The search finds the start marker first, so these 10 bytes are the first dumped line. The
  // oldest data in a wrapped ring may begin inside a line, and such a remainder must not be
  // printed.
  const std::string firstDumped = text.substr(at + dumpStart.size(), 10);
  EXPECT_EQ(firstDumped.rfind("line ", 0), 0u) << firstDumped;
  EXPECT_NE(text.find("line 1499\n\n<--- ERROR OCCURRENCE HERE"), std::string::npos);
}

TEST_F(TraceOnlyOnError, AnErrorOfAnotherThreadDoesNotTrigger) {
  writer->setTraceOptions(TraceFlags("a:E9", true));
  // join makes sure the error is recorded before the line is written; it stays unseen because the
  // error state belongs to the thread that set it.
  std::thread([] { recordError(9); }).join();
  writeLine(*writer, "this thread saw no error");
  EXPECT_EQ(finish().find("START DUMPING"), std::string::npos);
}

TEST_F(TraceOnlyOnError, SettingOptionsAgainResetsTheCounts) {
  writer->setTraceOptions(TraceFlags("a:E3/1000/1", true));
  recordError(3);
  writeLine(*writer, "first");
  // The limit of 1 is used up by the first error. Setting the same options again starts the count
  // anew, so the second error is marked 1/1 as well.
  writer->setTraceOptions(TraceFlags("a:E3/1000/1", true));
  recordError(3);
  writeLine(*writer, "second");
  EXPECT_EQ(countOf(finish(), "ERROR OCCURRENCE HERE 1/1 (Error Code: 3)"), 2u);
}

}  // namespace
