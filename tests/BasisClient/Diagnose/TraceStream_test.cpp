/*
 * Sends trace records through TraceStream and TraceEntryExit and checks what reaches the
 * process-wide output handler. The fixture registers two topics and installs a fresh recording
 * handler, which stores the text it receives as chunks under a mutex. The tests end a record's
 * scope before they read the chunks, because the destructor delivers what is still buffered. Tests
 * that swap the handler put the old one back before TearDown resets it.
 */
#include "BasisClient/Diagnose/TraceStream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using namespace Diagnose;

// Doubles as the handler object that is installed and the sink that receives text. With two bases,
// the tests cast to TraceBaseOutputHandler explicitly, so that pointer comparisons use that base's
// address.
class RecordingHandler : public TraceBaseOutputHandler, public TraceOutputHandler {
 public:
  RecordingHandler() : TraceBaseOutputHandler(mion::allocator::global_allocator()) {}
  bool doOutput(TraceStream& record, TraceLevel level, const char* text) override {
    // Sleeps before taking the mutex, so a slow output lasts 50 ms without blocking a test that
    // calls chunks() meanwhile.
    if (m_slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_mutex.lock();
    m_chunks.emplace_back(text);
    m_lastBase = record.getBaseName();
    m_mutex.unlock();
    return true;
  }
  void flush() override { ++m_flushes; }
  // Returns a copy made under the lock, so a test can inspect it while another thread still adds
  // chunks.
  std::vector<std::string> chunks() {
    m_mutex.lock();
    std::vector<std::string> c = m_chunks;
    m_mutex.unlock();
    return c;
  }
  Synchronization::SystemMutex m_mutex;
  std::vector<std::string> m_chunks;
  std::string m_lastBase;
  std::atomic<int> m_flushes{0};
  std::atomic<bool> m_slow{false};
};

// allocated_refcounted objects live in their allocator's memory.
RecordingHandler* makeHandler() {
  // The allocator has to be the one the constructor passes to its base, since the object's memory
  // belongs to it.
  void* p = mion::allocator::global_allocator().allocate(sizeof(RecordingHandler));
  return new (p) RecordingHandler();
}

// Set to DebugFull, so the Error, Info and Debug records of these tests pass. The second topic is
// set to None, which shuts out even Fatal.
TraceTopic g_topic = {{DebugFull, "QesaTestTrace", "t", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};
TraceTopic g_off = {{None, "QesaTestOff", "o", DiagTopic::TraceKind, nullptr, nullptr, nullptr, nullptr, {}}};

// Installs a fresh recording handler for one test and removes it afterwards.
class TraceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs again for each test on the same two global topics, which are not destroyed in between,
    // so init has to cope with a topic that is already registered.
    g_topic.init();
    g_off.init();
    m_handler = makeHandler();
    // Keeps the handler readable after a test has uninstalled it; TearDown gives this reference
    // back last.
    m_handler->addReference();  // the test keeps one reference
    mion::refcounted_handle<TraceBaseOutputHandler> h(static_cast<TraceBaseOutputHandler*>(m_handler));
    TraceBaseOutputHandler::setOutputHandler(h);
  }
  void TearDown() override {
    TraceBaseOutputHandler::resetOutputHandler();
    m_handler->release();
  }
  RecordingHandler* m_handler = nullptr;
};

// The destructor ends the record with a newline, making 1201 characters. Two full chunks take 1022
// of them, and the last holds 178 x and the newline, 179 in all.
TEST_F(TraceStreamTest, LongRecordArrivesInChunksOf511) {
  {
    TraceStream record(g_topic, Info, "/src/dir/File.cpp", 9);
    EXPECT_TRUE(record.isTraceActive());
    record << std::string(1200, 'x').c_str();
  }
  std::vector<std::string> c = m_handler->chunks();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].size(), 511u);
  EXPECT_EQ(c[1].size(), 511u);
  EXPECT_EQ(c[2].size(), 179u);
  EXPECT_EQ(c[2].back(), '\n');
  // The directory part of the source path is cut off, here up to the last slash; the next test
  // does the same with a backslash.
  EXPECT_EQ(m_handler->m_lastBase, "File.cpp");
}

TEST_F(TraceStreamTest, FlushedLinesArriveLineByLine) {
  {
    TraceStream record(g_topic, Error, "a\\b.cpp", 1);
    record << "one";
    record.put('\n');
    record.flush();
    record << "two";
    // Just the flushed line counts so far. The second one is still buffered and goes out, with a
    // newline added, when the record is destroyed.
    EXPECT_EQ(record.getCount(), 1);
  }
  std::vector<std::string> c = m_handler->chunks();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "one\n");
  EXPECT_EQ(c[1], "two\n");
  EXPECT_EQ(m_handler->m_lastBase, "b.cpp");
}

TEST_F(TraceStreamTest, InactiveRecordsReachNoHandler) {
  {
    TraceStream off(g_off, Fatal, "f.cpp", 1);
    EXPECT_FALSE(off.isTraceActive());
    EXPECT_EQ(off.getTimeStamp(), 0u);
    off << "dropped";
    // Relies on TRACE_BASIS standing below DebugFull while this test runs.
    TraceStream tooHigh(TRACE_BASIS, DebugFull, "f.cpp", 2);
    tooHigh << "dropped";
  }
  EXPECT_TRUE(m_handler->chunks().empty());
}

TEST_F(TraceStreamTest, WithoutHandlerRecordsAreDropped) {
  // The returned handle keeps the removed handler, so that the end of the test can install the
  // same object again.
  mion::refcounted_handle<TraceBaseOutputHandler> old = TraceBaseOutputHandler::resetOutputHandler();
  EXPECT_EQ(old.get(), static_cast<TraceBaseOutputHandler*>(m_handler));
  {
    TraceStream record(g_topic, Info, "f.cpp", 1);
    record << "lost";
    record.flush();
    // The flush found no handler, so nothing was counted as delivered.
    EXPECT_EQ(record.getCount(), 0);
  }
  EXPECT_TRUE(m_handler->chunks().empty());
  TraceBaseOutputHandler::setOutputHandler(old);  // back for TearDown
}

TEST_F(TraceStreamTest, SetReturnsTheReplacedHandler) {
  RecordingHandler* second = makeHandler();
  mion::refcounted_handle<TraceBaseOutputHandler> h(static_cast<TraceBaseOutputHandler*>(second));
  mion::refcounted_handle<TraceBaseOutputHandler> old = TraceBaseOutputHandler::setOutputHandler(h);
  // Installing takes the reference out of the caller's handle and leaves it empty, hence the raw
  // pointer for the checks that follow.
  EXPECT_FALSE(h);
  EXPECT_EQ(old.get(), static_cast<TraceBaseOutputHandler*>(m_handler));
  // The new handler is flushed once as part of being installed.
  EXPECT_EQ(second->m_flushes.load(), 1);
  { TraceStream(g_topic, Info, "f.cpp", 1) << "to second"; }
  EXPECT_EQ(second->chunks().size(), 1u);
  EXPECT_TRUE(m_handler->chunks().empty());
  // The handle returned here holds the second handler and is dropped at once, so that pointer must
  // not be used afterwards.
  TraceBaseOutputHandler::setOutputHandler(old);
}

// Resetting has to wait for a doOutput call that is under way. If it returned early, the writer
// would add its chunk after the count was taken and the final comparison would see 1 instead of 0.
// A writer that comes too late finds no handler and adds nothing, so both timings pass.
TEST_F(TraceStreamTest, ResetWaitsForARunningOutput) {
  m_handler->m_slow = true;
  std::atomic<bool> started{false};
  std::thread writer([&] {
    TraceStream record(g_topic, Info, "f.cpp", 1);
    started = true;
    record << "slow";
  });
  while (!started) std::this_thread::yield();
  // Gives the writer time to enter the 50 ms output while leaving most of that time for the reset
  // to overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  mion::refcounted_handle<TraceBaseOutputHandler> old = TraceBaseOutputHandler::resetOutputHandler();
  // The slow output, if it had begun, has finished by now.
  std::size_t seen = m_handler->chunks().size();
  writer.join();
  EXPECT_EQ(m_handler->chunks().size(), seen);
  m_handler->m_slow = false;
  TraceBaseOutputHandler::setOutputHandler(old);
}

TEST_F(TraceStreamTest, EntryAndExitOfAScope) {
  {
    TraceEntryExit tee;
    tee.start(g_topic, Debug, "void f()", "scope.cpp", 5);
    EXPECT_TRUE(tee.isActive());
  }
  std::vector<std::string> c = m_handler->chunks();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "Enter void f()\n");
  EXPECT_EQ(c[1], "\n");
  // The exit line contains an elapsed time that differs between runs, so just its beginning and
  // its unit are compared.
  EXPECT_EQ(c[2].rfind("Exit void f()(", 0), 0u) << c[2];
  EXPECT_NE(c[2].find("usec)\n"), std::string::npos);
}

// Unwinding destroys the scope object, which then writes a different word for the exit. The exit
// line is again the third chunk, after the entry line and the blank one.
TEST_F(TraceStreamTest, ScopeLeftByAnExceptionSaysExcExit) {
  try {
    TraceEntryExit tee;
    tee.start(g_topic, Debug, "g", "scope.cpp", 5);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  std::vector<std::string> c = m_handler->chunks();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[2].rfind("ExcExit g(", 0), 0u) << c[2];
}

TEST_F(TraceStreamTest, TopicBelowTheWantedLevelTracesNoScope) {
  {
    TraceEntryExit tee;
    tee.start(g_off, Debug, "h", "scope.cpp", 5);
    EXPECT_FALSE(tee.isActive());
  }
  EXPECT_TRUE(m_handler->chunks().empty());
}

}  // namespace
