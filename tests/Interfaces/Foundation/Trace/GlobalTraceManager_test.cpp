/*
 * Tests how tracers, the trace manager, shared memory and the configuration together decide what
 * is traced. A manager is given its global tracer by init and further ones by addTracer, and keeps
 * the process-wide flag g_isAnyTracingEnabled in step with them. Other processes change options
 * through shared memory, which refreshRuntimeTraceOptions applies unless the environment has fixed
 * them. The frame tests then read the trace file to check the entry and exit lines of traced
 * methods. Flag and current tracer outlive a test's objects, so tests switch tracing off before
 * they end.
 */
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/PacketTraceSize.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"

using namespace trace_test;
using namespace VELQOR;

namespace {

class MapProperties : public TraceRuntime::PropertyMap {
 public:
  // The returned pointer belongs to the map's string and is valid until that value is changed or
  // cleared.
  const char* get(const char* key, const char* fallback) const override {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second.c_str();
  }
  void put(const char* key, const char* value) override { values[key] = value; }
  void clear() override { values.clear(); }
  std::map<std::string, std::string> values;
};

class TraceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    ::unsetenv("QDX_VELQOR_TRACEFILE");
    ::unsetenv("QDX_VELQOR_TRACEOPTS");
    Configuration::resetClientTraceEnvVarsForTest();
    mion::string error(mion::allocator::global_allocator());
    // The file name is recorded before a test creates a manager, so the global tracer writes into
    // the scratch directory. The %p in it becomes the process id, which globalFile() repeats.
    ASSERT_EQ(Configuration::setTraceFileName(nullptr, nullptr, nullptr, dir.file("global-%p.prt").c_str(), error), 0);
  }
  void TearDown() override {
    ::unsetenv("QDX_USE_STORE_PATH");
    ::unsetenv("QDX_VELQOR_TRACEFILE");
    ::unsetenv("QDX_VELQOR_TRACEOPTS");
    Configuration::resetClientTraceEnvVarsForTest();
  }
  std::string globalFile() const { return dir.file("global-" + std::to_string(::getpid()) + ".prt"); }

  ScratchDir dir;
  TestRuntime runtime;
};

TEST_F(TraceManagerTest, AnyTracingFlagFollowsTheTracers) {
  GlobalTraceManager manager(&runtime);
  Tracer global(&runtime, &manager, "");
  manager.init(&global);
  EXPECT_FALSE(g_isAnyTracingEnabled.load());
  // With no flags recorded, init leaves tracing off and does not create the file.
  EXPECT_FALSE(exists(globalFile()));

  Tracer connection(&runtime, &manager, "conn:1");
  connection.getWriter().setFileName(dir.file("conn.prt").c_str());
  manager.addTracer(&connection);
  // Adding a tracer that has no options does not raise the flag; setting options on it later does.
  EXPECT_FALSE(g_isAnyTracingEnabled.load());
  connection.setTraceOptions("a");
  EXPECT_TRUE(g_isAnyTracingEnabled.load());

  connection.setTraceOptions("d");
  // Basis tracing needs the full debug level: d turns it on, d4 turns it off again.
  EXPECT_TRUE(manager.isBasisTracingEnabled());
  // The Crypto topic may not be registered in this program. Then there is no level to compare and
  // the check passes.
  EXPECT_EQ(Diagnose::DiagTopic::findByKey("Crypto") == nullptr ||
                Diagnose::DiagTopic::findByKey("Crypto")->getActiveLevel() == Diagnose::DebugFull,
            true);
  connection.setTraceOptions("d4");
  EXPECT_FALSE(manager.isBasisTracingEnabled());

  connection.stopTraceWriting();
  // The connection was the one tracer switched on, so stopping it lowers the flag.
  EXPECT_FALSE(g_isAnyTracingEnabled.load());
  // Taken out while the tracer still exists, as it is destroyed before the manager.
  manager.removeTracer(&connection);
}

TEST_F(TraceManagerTest, StopOnErrorCounting) {
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("stop.prt").c_str());
  tracer.setTraceOptions("a:e200001/3");
  // Another code does not count. The third 200001 reaches the limit, and later ones keep returning
  // true.
  EXPECT_FALSE(tracer.incrementErrorCounter(200002));
  EXPECT_FALSE(tracer.incrementErrorCounter(200001));
  EXPECT_FALSE(tracer.incrementErrorCounter(200001));
  EXPECT_TRUE(tracer.incrementErrorCounter(200001));
  EXPECT_TRUE(tracer.incrementErrorCounter(200001));
  tracer.setTraceOptions("a:p1024");
  // The packet limit is a process-wide value set along with the tracer's options; p without a size
  // sets -1.
  EXPECT_EQ(Communication::Protocol::MaxPacketTraceSize.load(), 1024);
  tracer.setTraceOptions("a:p");
  EXPECT_EQ(Communication::Protocol::MaxPacketTraceSize.load(), -1);
}

TEST_F(TraceManagerTest, PropertyOptionsAndTheirReadBack) {
  Tracer tracer(&runtime, nullptr, "");
  MapProperties in;
  in.put("SQL", "true");
  in.put("FILENAME", dir.file("props.prt").c_str());
  tracer.setTraceOptions(in);
  // SQL switched on gives the full level F in its own digit, and level 4 in the distribution
  // digit.
  EXPECT_EQ(tracer.getTraceLevelWord(), 0x0400F000u);
  MapProperties out;
  tracer.getTraceOptions(out);
  EXPECT_EQ(out.values["SQL"], "1");
  // Distribution reads as on although the input did not name it, because SQL brought it along.
  EXPECT_EQ(out.values["DISTRIBUTION"], "1");
  EXPECT_EQ(out.values["DEBUG"], "0");
  EXPECT_EQ(out.values["FILENAME"], dir.file("props.prt"));
  EXPECT_EQ(out.values["CSE"], "0");
}

TEST_F(TraceManagerTest, SecondProcessSwitchesTheTraceThroughTheSharedMemory) {
  GlobalTraceManager manager(&runtime);
  ASSERT_TRUE(manager.getSharedMemory().isAttached());
  Tracer global(&runtime, &manager, "");
  manager.init(&global);
  EXPECT_EQ(global.getTraceLevelWord(), 0u);

  // Taken before the fork: the child must address the parent's flags, and getpid() there would
  // give its own id.
  const int me = ::getpid();
  const pid_t tool = ::fork();
  if (tool == 0) {
    // The child attaches by itself, like a separate tool. It leaves through _exit, so neither the
    // fixture's cleanup nor the test runner goes on in it; the exit code tells a failed attach (2)
    // from refused flags (1).
    TraceSharedMemory shm;
    try {
      shm.attach("VELQOR", nullptr);
    } catch (...) {
      ::_exit(2);
    }
    const bool ok = shm.setFlags(me, "a4:F");
    // Raised after the flags are written, so whoever sees the new count finds the new flags in
    // place.
    shm.setChangeCounter(shm.getChangeCounter() + 1);
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ::waitpid(tool, &status, 0);
  ASSERT_EQ(status, 0);

  manager.refreshRuntimeTraceOptions();
  // Until this refresh the parent's word was 0; a4 puts a 4 in both the SQL and the distribution
  // digit.
  EXPECT_EQ(global.getTraceLevelWord(), 0x04004000u);
  EXPECT_TRUE(g_isAnyTracingEnabled.load());
  CallStackInfo frame;
  auto* os = global.getStream();
  *os << "switched on by another process";
  os->put('\n');
  os->flush();
  global.flushTrace();
  EXPECT_NE(readFile(globalFile()).find("switched on by another process\n"), std::string::npos);

  // 'R' hands the choice to the user trace configuration.
  mion::string error(mion::allocator::global_allocator());
  ASSERT_EQ(Configuration::setTraceFlags(nullptr, nullptr, nullptr, "A", error), 0);
  TraceSharedMemory tool2;
  tool2.attach("VELQOR", nullptr);
  tool2.setFlags(me, "R");
  tool2.setChangeCounter(tool2.getChangeCounter() + 1);
  manager.refreshRuntimeTraceOptions();
  // The word comes from the recorded "A", not from the shared memory, and the earlier a4 is gone.
  EXPECT_EQ(global.getTraceLevelWord(), 0x00F00000u);

  global.setTraceOptions(static_cast<const char*>(nullptr));
  EXPECT_FALSE(g_isAnyTracingEnabled.load());
}

TEST_F(TraceManagerTest, EnvironmentFixesTheOptions) {
  const std::string file = dir.file("env.prt");
  ::setenv("QDX_VELQOR_TRACEFILE", file.c_str(), 1);
  ::setenv("QDX_VELQOR_TRACEOPTS", "API", 1);
  Configuration::resetClientTraceEnvVarsForTest();
  GlobalTraceManager manager(&runtime);
  Tracer global(&runtime, &manager, "");
  manager.init(&global);
  EXPECT_TRUE(manager.isFixedByEnvironment());
  EXPECT_EQ(global.getTraceLevelWord(), 0x00F00000u);

  manager.getSharedMemory().setFlags(::getpid(), "a");
  // Even a changed counter with new flags must not replace the API level taken from the
  // environment.
  manager.getSharedMemory().setChangeCounter(manager.getSharedMemory().getChangeCounter() + 7);
  manager.refreshRuntimeTraceOptions();
  EXPECT_EQ(global.getTraceLevelWord(), 0x00F00000u);

  auto* os = global.getStream();
  *os << "switched on by the environment";
  os->put('\n');
  os->flush();
  global.flushTrace();
  const std::string name = global.getWriter().getFileName().c_str();
  // The name is asked from the writer because its time stamp cannot be known beforehand.
  EXPECT_EQ(name.rfind(dir.file("env-"), 0), 0u) << name;  // time-stamped
  EXPECT_NE(readFile(name).find("switched on by the environment\n"), std::string::npos);
  global.setTraceOptions(static_cast<const char*>(nullptr));
}

TEST_F(TraceManagerTest, MethodFramesWriteEntryAndExitLines) {
  GlobalTraceManager manager(&runtime);
  Tracer tracer(&runtime, &manager, "");
  tracer.getWriter().setFileName(dir.file("frames.prt").c_str());
  manager.addTracer(&tracer);
  tracer.setTraceOptions("a:F");
  {
    // With a alone the debug category is off, so this frame must leave no line; the text check
    // below relies on that.
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Connection::sqlOnly");
  }
  tracer.setTraceOptions("d:F");
  auto traced = [&](int value) {
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Statement::execute");
    // An open frame makes its tracer the thread's current one. It is null again once the outermost
    // frame has closed.
    EXPECT_EQ(CurrentTracer, &tracer);
    {
      CallStackInfo inner;
      VELQOR_TRACE_METHOD(inner, &tracer, "Statement::inner");
    }
    // Passes the value through and writes "<=42" for the outer frame. The inner frame has no value
    // and ends with a bare "<".
    return trace_return_1(value, frame);
  };
  EXPECT_EQ(traced(42), 42);
  EXPECT_EQ(CurrentTracer, nullptr);
  try {
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Statement::throws");
    // Leaves the scope by an exception, so the frame is closed during unwinding.
    throw 1;
  } catch (int) {
  }
  {
    // Basis records reach the trace of the thread's current tracer.
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Crypto::call");
    // The record names no tracer. It reaches this file because the frame above made the tracer
    // current.
    Diagnose::TraceStream record(TRACE_BASIS, Diagnose::Fatal, __FILE__, __LINE__);
    record << "basis says hello\n";
  }
  manager.removeTracer(&tracer);
  tracer.setTraceOptions(static_cast<const char*>(nullptr));
  const std::string text = readFile(dir.file("frames.prt"));
  EXPECT_EQ(text.find(">Connection::sqlOnly"), std::string::npos);
  const std::size_t enter = text.find(">Statement::execute (");
  const std::size_t inner = text.find(">Statement::inner (");
  // Searched from the inner entry onward, so an exit line before it cannot match. The order
  // checked is outer entry, inner entry, inner exit, outer result.
  const std::size_t innerExit = text.find("\n<\n", inner);
  const std::size_t result = text.find("\n<=42\n");
  ASSERT_NE(enter, std::string::npos) << text;
  EXPECT_TRUE(enter < inner && inner < innerExit && innerExit < result) << text;
  EXPECT_NE(text.find(">Statement::throws ("), std::string::npos);
  EXPECT_NE(text.find("basis says hello"), std::string::npos) << text;
  EXPECT_NE(text.find("[BasisClient|"), std::string::npos) << text;
}

// The level word is read afresh at every write: a frame whose category was
// switched off after its entry line writes neither "<=" nor "<", one opened
// untraced writes nothing when the level rises, and a switched tracer is put
// back either way.
TEST_F(TraceManagerTest, MethodFramesFollowLevelChangesWhileRunning) {
  GlobalTraceManager manager(&runtime);
  Tracer tracer(&runtime, &manager, "");
  tracer.getWriter().setFileName(dir.file("levels.prt").c_str());
  manager.addTracer(&tracer);
  tracer.setTraceOptions("d:F");
  {
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Statement::switchedOff");
    EXPECT_EQ(CurrentTracer, &tracer);
    // Replaces the options as a whole: debug is now off while the frame opened under it is still
    // running.
    tracer.setTraceOptions("a:F");
    EXPECT_EQ(trace_return_1(7, frame), 7);
  }
  EXPECT_EQ(CurrentTracer, nullptr);
  {
    CallStackInfo frame;
    VELQOR_TRACE_METHOD(frame, &tracer, "Statement::raisedLater");
    // Debug comes back inside a frame that wrote no entry line. An exit line now would have no
    // partner in the file.
    tracer.setTraceOptions("d:F");
    EXPECT_EQ(trace_return_1(8, frame), 8);
  }
  EXPECT_EQ(CurrentTracer, nullptr);
  manager.removeTracer(&tracer);
  tracer.setTraceOptions(static_cast<const char*>(nullptr));
  const std::string text = readFile(dir.file("levels.prt"));
  // Proves that tracing did work when the first frame opened; without it the checks for missing
  // lines would also pass on an empty file.
  ASSERT_NE(text.find(">Statement::switchedOff ("), std::string::npos) << text;
  EXPECT_EQ(text.find("<=7"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n<\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("raisedLater"), std::string::npos) << text;
  EXPECT_EQ(text.find("<=8"), std::string::npos) << text;
}

}  // namespace
