#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Interfaces/Foundation/Trace/TraceBuildInfo.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "common/TraceLines.hpp"

using namespace trace_test;
using VELQOR::TraceFlags;
using VELQOR::TraceWriter;

namespace {

void line(TraceWriter& writer, const std::string& text) {
  auto* os = writer.getOrCreateStream(true);
  ASSERT_NE(os, nullptr);
  os->write(text.data(), static_cast<long>(text.size()));
  os->put('\n');
  os->flush();
}

class TraceWriterTest : public ::testing::Test {
 protected:
  TestRuntime runtime;
  ScratchDir dir;
};

TEST_F(TraceWriterTest, FileGetsHeaderSettingsAndLinesWithoutPrefix) {
  const std::string path = dir.file("t.prt");
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setFileName(path.c_str());
    writer.setTraceOptions(TraceFlags("a4:F", true));
    line(writer, "hello trace");
  }
  const std::string text = readFile(path);
  EXPECT_NE(text.find("SYSTEM: "), std::string::npos);
  EXPECT_NE(text.find("OS USER: tester\n"), std::string::npos);
  EXPECT_NE(text.find("TRACE FILE NAME: " + path + "\n"), std::string::npos);
  EXPECT_NE(text.find("TRACE FILE WRAP COUNT: 0\n"), std::string::npos);
  EXPECT_NE(text.find("Enabled Traces:\n\nSQL Trace: Level INFO\nDistribution Trace: Level INFO\nFlush Trace\n\n---\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nhello trace\n"), std::string::npos);
  EXPECT_EQ(text.find("[VELQOR]"), std::string::npos);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(runtime.locks, 0);
}

TEST_F(TraceWriterTest, StandardOutputLinesCarryTheLineHeader) {
  testing::internal::CaptureStdout();
  {
    TraceWriter global(&runtime, nullptr);
    global.setFileName("STDOUT");
    global.setTraceOptions(TraceFlags("a:F", true));
    line(global, "from global");
    TraceWriter tagged(&runtime, nullptr);
    tagged.setLineHeader("conn:7");
    tagged.setFileName("/dev/stdout");
    tagged.setTraceOptions(TraceFlags("a:F", true));
    line(tagged, "from connection");
    // A settings block after an option change carries no header.
    tagged.setTraceOptions(TraceFlags("A:F", true));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[VELQOR] from global\n"), std::string::npos);
  EXPECT_NE(out.find("[VELQOR][conn:7] from connection\n"), std::string::npos);
  EXPECT_NE(out.find("[VELQOR] SYSTEM: "), std::string::npos);
  EXPECT_NE(out.find("[VELQOR] Enabled Traces:\n"), std::string::npos);
  EXPECT_NE(out.find("\nAPI Trace\n"), std::string::npos);
}

// A connection's tag stands once at the start of every line of a standard
// stream, however a record was cut into pieces: records longer than a piece,
// several lines in one piece, a line another thread interrupts, with and
// without FLUSH. The values read from the trace stay whole. Where a size
// limit starts the header block over inside a line, that line ends first.
TEST_F(TraceWriterTest, StandardStreamTagStartsEveryLineAndOnlyThere) {
  const std::string tag = "[VELQOR][conn:1] ";
  const std::string value = "CLOSING SERVER CONNECTION ID: 200006";
  struct Case {
    const char* options;
    bool startsOver;  // the size limit is crossed
  };
  for (const Case& c : {Case{"a:F", false}, Case{"a", false}, Case{"a:s8192", true}}) {
    SCOPED_TRACE(c.options);
    testing::internal::CaptureStdout();
    {
      TraceWriter writer(&runtime, nullptr);
      writer.setLineHeader("conn:1");
      writer.setFileName("stdout");
      writer.setTraceOptions(TraceFlags(c.options, true));
      auto* os = writer.getOrCreateStream(true);
      ASSERT_NE(os, nullptr);
      // Long records: the value crosses the hand-over of a full piece somewhere.
      for (std::size_t fill = 200; fill < 260; ++fill) {
        *os << std::string(fill, '.').c_str() << value.c_str() << " " << std::string(300, '-').c_str();
        os->put('\n');
        os->flush();
      }
      *os << "FIRST\nSECOND\n\nFOURTH";
      os->put('\n');
      os->flush();
      // Half a line handed over, then another thread's line, then the rest.
      *os << std::string(300, 'a').c_str();
      std::thread([&writer] { line(writer, "other thread"); }).join();
      *os << "rest of a";
      os->put('\n');
      os->flush();
      writer.flushFinal();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> wrong = qesa::test::linesMisplacingTag(out, tag);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " lines, first: " << (wrong.empty() ? "" : wrong.front());
    EXPECT_GT(countOf(out, "\n"), 60u);
    // Each header block starts on a line of its own.
    const std::string version = VELQOR::getTraceBuildInfo().version;
    EXPECT_EQ(countOf(out, tag + version + "\n"), countOf(out, tag + "TRACE FILE WRAP COUNT: 0\n"));
    if (c.startsOver) {
      EXPECT_GT(countOf(out, tag + "TRACE FILE WRAP COUNT: 0\n"), 2u);
    } else {
      EXPECT_EQ(countOf(out, value + " "), 60u);
    }
    EXPECT_NE(out.find(tag + "FIRST\n" + tag + "SECOND\n" + tag + "\n" + tag + "FOURTH\n"), std::string::npos);
    EXPECT_NE(out.find(tag + "other thread\n"), std::string::npos);
    EXPECT_NE(out.find("rest of a\n"), std::string::npos);
  }
}

// A standard stream left inside a line, for another one: the line it left
// ends there, and the new stream's lines start with the tag like any other.
TEST_F(TraceWriterTest, StandardStreamChangedInsideALine) {
  const std::string tag = "[VELQOR][conn:1] ";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setLineHeader("conn:1");
    writer.setFileName("stdout");
    writer.setTraceOptions(TraceFlags("a:F", true));
    auto* os = writer.getOrCreateStream(true);
    ASSERT_NE(os, nullptr);
    *os << "half a line";
    os->flush();
    writer.setFileName("stderr");
    line(writer, "on stderr");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(qesa::test::linesMisplacingTag(out, tag).empty()) << out;
  EXPECT_TRUE(qesa::test::linesMisplacingTag(err, tag).empty()) << err;
  EXPECT_NE(out.find(tag + "half a line\n"), std::string::npos) << out;
  EXPECT_NE(err.find(tag + "on stderr\n"), std::string::npos) << err;
}

TEST_F(TraceWriterTest, SizeLimitWrapsIntoTheArchive) {
  const std::string path = dir.file("wrap.prt");
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setFileName(path.c_str());
    writer.setTraceOptions(TraceFlags("a:s8192", true));
    const std::string text(99, 'x');
    for (int i = 0; i < 200; ++i) line(writer, text + std::to_string(i % 10));
    writer.flushFinal();
    EXPECT_GE(writer.getWrapCount(), 2u);
  }
  const std::string current = readFile(path);
  const std::string archive = readFile(path + ".archive");
  EXPECT_LE(current.size(), 8192u);
  EXPECT_LE(archive.size(), 8192u);
  EXPECT_GT(archive.size(), 4096u);
  EXPECT_NE(current.find("TRACE FILE WRAP COUNT: "), std::string::npos);
  EXPECT_EQ(current.find("TRACE FILE WRAP COUNT: 0\n"), std::string::npos);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path + ".archive"), 0600u);
  // The newest line is in the current file.
  EXPECT_NE(current.find(std::string(99, 'x') + "9\n"), std::string::npos);
}

TEST_F(TraceWriterTest, OpeningMovesAnOldFileToTheArchive) {
  const std::string path = dir.file("old.prt");
  { std::ofstream(path) << "previous run\n"; }
  ::chmod(path.c_str(), 0644);
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setFileName(path.c_str());
    writer.setTraceOptions(TraceFlags("a:F", true));
    line(writer, "new run");
  }
  EXPECT_EQ(readFile(path + ".archive"), "previous run\n");
  EXPECT_NE(readFile(path).find("new run"), std::string::npos);
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(TraceWriterTest, SymbolicLinkAtTheTracePathIsRefused) {
  const std::string target = dir.file("victim");
  { std::ofstream(target) << "keep me"; }
  const std::string path = dir.file("link.prt");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setFileName(path.c_str());
    writer.setTraceOptions(TraceFlags("a:F", true));
    line(writer, "must not land anywhere");
    EXPECT_FALSE(writer.isOpen());
  }
  EXPECT_EQ(readFile(target), "keep me");
  EXPECT_FALSE(exists(path + ".archive"));
}

TEST_F(TraceWriterTest, BufferedTextReachesTheFileAtFlushFinal) {
  const std::string path = dir.file("buffered.prt");
  TraceWriter writer(&runtime, nullptr);
  writer.setFileName(path.c_str());
  writer.setTraceOptions(TraceFlags("a", true));
  line(writer, "buffered line");
  EXPECT_EQ(readFile(path).find("buffered line"), std::string::npos);
  writer.flushFinal();
  EXPECT_NE(readFile(path).find("buffered line"), std::string::npos);
}

TEST_F(TraceWriterTest, ThreadsGetTheirOwnStreamsAndMarkers) {
  const std::string path = dir.file("threads.prt");
  constexpr int Threads = 4;
  constexpr int Lines = 200;
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setFileName(path.c_str());
    writer.setTraceOptions(TraceFlags("a", true));
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
      workers.emplace_back([&writer, t] {
        for (int i = 0; i < Lines; ++i) {
          auto* os = writer.getOrCreateStream(true);
          *os << "worker " << t << " line " << i << " " << std::string(40, 'a' + t).c_str();
          os->put('\n');
          os->flush();
        }
      });
    }
    for (auto& w : workers) w.join();
  }
  const std::string text = readFile(path);
  for (int t = 0; t < Threads; ++t) {
    const std::string expected =
        "worker " + std::to_string(t) + " line " + std::to_string(Lines - 1) + " " + std::string(40, 'a' + t) + "\n";
    EXPECT_NE(text.find(expected), std::string::npos);
    EXPECT_EQ(countOf(text, "worker " + std::to_string(t) + " line "), static_cast<std::size_t>(Lines));
  }
  // Every line is whole: no line holds text of two workers.
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("worker ", 0) == 0) {
      EXPECT_EQ(l.size(), l.find_last_not_of(l.back()) + 41) << l;
    }
  }
  EXPECT_GT(countOf(text, "\n--- THREAD "), 0u);
}

TEST_F(TraceWriterTest, ExternalWriterGetsHeaderAndText) {
  static std::string received;
  received.clear();
  TraceWriter writer(&runtime, nullptr);
  writer.setExternalTraceWriter([](const char* text, std::size_t length) { received.append(text, length); });
  writer.setTraceOptions(TraceFlags("a", true));
  line(writer, "to the callback");
  EXPECT_NE(received.find("BUILD AT: "), std::string::npos);
  EXPECT_NE(received.find("to the callback\n"), std::string::npos);
  EXPECT_FALSE(writer.isOpen());
}

}  // namespace
