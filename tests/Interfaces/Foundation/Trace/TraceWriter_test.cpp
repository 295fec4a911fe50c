#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
    // The settings block an option change writes (a connection that connects again) is tagged too.
    tagged.setTraceOptions(TraceFlags("A:F", true));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[VELQOR] from global\n"), std::string::npos);
  EXPECT_NE(out.find("[VELQOR][conn:7] from connection\n"), std::string::npos);
  EXPECT_NE(out.find("[VELQOR] SYSTEM: "), std::string::npos);
  EXPECT_NE(out.find("[VELQOR] Enabled Traces:\n"), std::string::npos);
  const std::string tag = "[VELQOR][conn:7] ";
  const std::size_t later = out.find(tag + "from connection\n");
  EXPECT_NE(out.find(tag + "\n" + tag + "---\n" + tag + "Enabled Traces:\n" + tag + "\n" + tag + "API Trace\n" + tag +
                         "Flush Trace\n" + tag + "\n" + tag + "---\n",
                     later),
            std::string::npos)
      << out;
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
      // Half a line handed over, then another thread's line, then the rest:
      // the other thread's line does not cut it.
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
    // A size limit crossed while the buffer holds it may still start the header over inside it.
    EXPECT_NE(out.find(c.startsOver ? "rest of a\n" : tag + std::string(300, 'a') + "rest of a\n"), std::string::npos);
  }
}

// Connections tracing to the same standard stream: each line there starts
// with its writer's tag and holds that writer's text only, however the
// writers' lines were cut (pieces of long records, buffer chunks, half a line
// handed over) and whichever thread wrote them: a thread per writer, and one
// more thread that uses two of the writers in turn.
TEST_F(TraceWriterTest, WritersSharingAStandardStreamPutOutWholeLines) {
  constexpr int Writers = 3;
  constexpr int Records = 300;
  // "w<writer> t<thread> <length> " and length times the writer's letter.
  const auto record = [](int w, int t, int i) {
    const std::size_t length = static_cast<std::size_t>(i * 37 % 700);
    return "w" + std::to_string(w) + " t" + std::to_string(t) + " " + std::to_string(length) + " " +
           std::string(length, static_cast<char>('a' + w));
  };
  for (const char* options : {"a:F", "a"}) {
    SCOPED_TRACE(options);
    testing::internal::CaptureStdout();
    {
      std::vector<std::unique_ptr<TraceWriter>> writers;
      for (int w = 0; w < Writers; ++w) {
        writers.push_back(std::make_unique<TraceWriter>(&runtime, nullptr));
        writers[w]->setLineHeader(("conn:" + std::to_string(w + 1)).c_str());
        writers[w]->setFileName("stdout");
        writers[w]->setTraceOptions(TraceFlags(options, true));
      }
      std::vector<std::thread> threads;
      for (int t = 0; t < Writers; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < Records; ++i) line(*writers[t], record(t, t, i));
        });
      }
      threads.emplace_back([&] {
        for (int i = 0; i < Records; ++i) {
          // Half of a record on the first writer, a record on the second, then the rest.
          const std::string first = record(0, Writers, i);
          auto* os = writers[0]->getOrCreateStream(true);
          os->write(first.data(), static_cast<long>(first.size() / 2));
          os->flush();
          line(*writers[1], record(1, Writers, i));
          os->write(first.data() + first.size() / 2, static_cast<long>(first.size() - first.size() / 2));
          os->put('\n');
          os->flush();
        }
      });
      for (std::thread& thread : threads) thread.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    std::vector<int> records(Writers, 0);
    std::vector<std::string> wrong;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      const std::string start = "[VELQOR][conn:";
      const int w = l.compare(0, start.size(), start) == 0 ? l[start.size()] - '1' : -1;
      const std::string tag = start + std::to_string(w + 1) + "] ";
      if (w < 0 || w >= Writers || l.compare(0, tag.size(), tag) != 0 ||
          l.find("[VELQOR]", tag.size()) != std::string::npos) {
        wrong.push_back(l);
        continue;
      }
      std::istringstream fields(l.substr(tag.size()));
      std::string writer, thread, fill;
      std::size_t length = 0;
      if (!(fields >> writer) || writer.rfind("w", 0) != 0) continue;  // header, settings and thread markers
      fields >> thread >> length;
      std::getline(fields, fill);
      if (writer != "w" + std::to_string(w) || fill != " " + std::string(length, static_cast<char>('a' + w))) {
        wrong.push_back(l);
      } else {
        ++records[w];
      }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " lines, first: " << (wrong.empty() ? "" : wrong.front());
    EXPECT_EQ(records, (std::vector<int>{2 * Records, 2 * Records, Records}));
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

// A line not ended when the trace closes as at the process's exit (the
// runtime's flush, then the close; the writer itself stays): it goes out
// there, ended, buffered or not. Read before the writer goes, whose
// destructor would put it out anyway.
TEST_F(TraceWriterTest, StandardStreamLineNotEndedGoesOutAtTheClose) {
  const std::string tag = "[VELQOR][conn:1] ";
  for (const char* options : {"a:F", "a"}) {
    SCOPED_TRACE(options);
    TraceWriter writer(&runtime, nullptr);
    writer.setLineHeader("conn:1");
    writer.setFileName("stdout");
    writer.setTraceOptions(TraceFlags(options, true));
    testing::internal::CaptureStdout();
    line(writer, "whole line");
    auto* os = writer.getOrCreateStream(true);
    ASSERT_NE(os, nullptr);
    *os << "half a line";
    os->flush();
    writer.flushFinal();
    writer.close(false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(qesa::test::linesMisplacingTag(out, tag).empty()) << out;
    EXPECT_NE(out.find(tag + "whole line\n" + tag + "half a line\n"), std::string::npos) << out;
  }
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

// A thread's stream goes when the thread ends, with what it held handed over:
// its line left open ends there, text it never flushed goes out. A service
// with a thread per request keeps nothing of threads long gone, on a file and
// a standard stream, with and without FLUSH.
TEST_F(TraceWriterTest, EndedThreadsLeaveNoStreamsBehind) {
  constexpr int Rounds = 8;
  constexpr int Threads = 8;
  const std::string tag = "[VELQOR][conn:1] ";
  struct Case {
    bool standardStream;
    const char* options;
  };
  for (const Case& c : {Case{true, "a:F"}, Case{true, "a"}, Case{false, "a:F"}, Case{false, "a"}}) {
    SCOPED_TRACE(std::string(c.standardStream ? "stdout " : "file ") + c.options);
    const std::string path = dir.file(std::string("ended-") + c.options + ".prt");
    CountingRuntime counting;
    if (c.standardStream) testing::internal::CaptureStdout();
    std::string out;
    {
      TraceWriter writer(&counting, nullptr);
      writer.setLineHeader("conn:1");
      writer.setFileName(c.standardStream ? "stdout" : path.c_str());
      writer.setTraceOptions(TraceFlags(c.options, true));
      line(writer, "the test's own thread");
      const long before = counting.allocator.live();
      for (int round = 0; round < Rounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
          threads.emplace_back([&writer, n = std::to_string(round * Threads + t)] {
            line(writer, "thread " + n + " whole line");
            auto* os = writer.getOrCreateStream(true);
            *os << ("thread " + n + " left open").c_str();
            os->flush();
            *os << " and never flushed";
          });
        }
        for (std::thread& thread : threads) thread.join();
      }
      // The threads' holders are gone (a block of the writer's own may have grown meanwhile).
      EXPECT_LE(counting.allocator.live(), before + 2);
      writer.flushFinal();
      if (!c.standardStream) out = readFile(path);
    }
    if (c.standardStream) out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, " and never flushed"), static_cast<std::size_t>(Rounds * Threads));
    for (int n = 0; n < Rounds * Threads; ++n) {
      EXPECT_EQ(countOf(out, "thread " + std::to_string(n) + " whole line\n"), 1u);
      if (c.standardStream) {
        EXPECT_EQ(countOf(out, tag + "thread " + std::to_string(n) + " left open and never flushed\n"), 1u);
      }
    }
    if (c.standardStream) EXPECT_TRUE(qesa::test::linesMisplacingTag(out, tag).empty()) << out;
  }
}

// A writer that goes while threads that traced into it live on, and while
// others end: each side leaves the other's part alone. A thread that lived on
// traces into a new writer after that.
TEST_F(TraceWriterTest, WriterGoesWhileItsThreadsLiveOrEnd) {
  constexpr int Rounds = 20;
  constexpr int Threads = 8;
  for (int round = 0; round < Rounds; ++round) {
    const std::string path = dir.file("gone" + std::to_string(round) + ".prt");
    auto writer = std::make_unique<TraceWriter>(&runtime, nullptr);
    writer->setFileName(path.c_str());
    writer->setTraceOptions(TraceFlags("a:F", true));
    std::atomic<int> traced{0};
    std::atomic<bool> gone{false};
    std::string after;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
      threads.emplace_back([&, t] {
        line(*writer, "thread " + std::to_string(t));
        ++traced;
        if (t % 2 == 0) return;  // ends while the writer goes
        while (!gone) std::this_thread::yield();
        if (t != 1) return;
        TraceWriter next(&runtime, nullptr);
        next.setFileName((path + ".next").c_str());
        next.setTraceOptions(TraceFlags("a:F", true));
        line(next, "after the first writer");
        after = readFile(path + ".next");
      });
    }
    while (traced < Threads) std::this_thread::yield();
    writer.reset();
    gone = true;
    for (std::thread& thread : threads) thread.join();
    const std::string text = readFile(path);
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(countOf(text, "thread " + std::to_string(t) + "\n"), 1u);
    EXPECT_NE(after.find("after the first writer\n"), std::string::npos);
  }
}

// An application that holds the standard output's lock around a call that
// traces (or a callback that takes it), while another thread's line waits for
// that lock: the call goes on, and both lines come out whole once the lock
// is free.
TEST_F(TraceWriterTest, ApplicationHoldingTheStreamLockKeepsTracing) {
  const std::string tag = "[VELQOR][conn:1] ";
  testing::internal::CaptureStdout();
  {
    TraceWriter writer(&runtime, nullptr);
    writer.setLineHeader("conn:1");
    writer.setFileName("stdout");
    writer.setTraceOptions(TraceFlags("a:F", true));
    line(writer, "before");
    DeadlockWatchdog watchdog(std::chrono::seconds(120), "a trace line while the application holds stdout");
    ::flockfile(stdout);
    std::atomic<pid_t> tid{0};
    std::thread other([&] {
      tid = static_cast<pid_t>(::gettid());
      line(writer, "from the other thread");
    });
    const bool waiting = waitsOnALock(tid);
    line(writer, "from the thread holding the lock");
    ::funlockfile(stdout);
    other.join();
    EXPECT_TRUE(waiting);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(qesa::test::linesMisplacingTag(out, tag).empty()) << out;
  EXPECT_EQ(countOf(out, tag + "from the other thread\n"), 1u) << out;
  EXPECT_EQ(countOf(out, tag + "from the thread holding the lock\n"), 1u) << out;
}

// A long line (a large SQL text) gives its room back once it is out, however
// it waited for its end: in the thread's stream and the writer, with and
// without FLUSH, or behind a stream another thread held. It comes out whole.
TEST_F(TraceWriterTest, LongLineGivesItsRoomBackOnceOut) {
  constexpr std::size_t Long = 4u << 20;
  constexpr long Room = 256 * 1024;  // far below the line
  const std::string tag = "[VELQOR][conn:1] ";
  const std::string text = "SELECT '" + std::string(Long, 'x') + "'";
  struct Case {
    const char* options;
    bool streamBusy;
  };
  for (const Case& c : {Case{"a:F", false}, Case{"a", false}, Case{"a:F", true}}) {
    SCOPED_TRACE(std::string(c.options) + (c.streamBusy ? " busy" : ""));
    CountingRuntime counting;
    testing::internal::CaptureStdout();
    {
      TraceWriter writer(&counting, nullptr);
      writer.setLineHeader("conn:1");
      writer.setFileName("stdout");
      writer.setTraceOptions(TraceFlags(c.options, true));
      line(writer, "short line");
      const long before = counting.allocator.liveBytes;
      if (!c.streamBusy) {
        line(writer, text);
      } else {
        ::flockfile(stdout);
        std::atomic<pid_t> tid{0};
        std::thread other([&] {
          tid = static_cast<pid_t>(::gettid());
          line(writer, text);
        });
        EXPECT_TRUE(waitsOnALock(tid));
        ::funlockfile(stdout);
        other.join();
      }
      writer.flushFinal();
      EXPECT_LT(counting.allocator.liveBytes - before, Room);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, tag + text + "\n"), 1u);
    EXPECT_TRUE(qesa::test::linesMisplacingTag(out, tag).empty());
  }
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
