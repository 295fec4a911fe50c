/*
 * Checks the process-wide client runtime: that the ways of fetching it yield the same object, that
 * it can be torn down and built again, and what happens to it across fork and exit. Errors from
 * request and receive arrive in an Error structure instead of as exceptions. Some tests start
 * child processes, which report through a pipe or an exit code. The runtime is shared by the tests
 * of one process, so a callback or lock set in one has to be undone there.
 */
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/TracedChild.hpp"
#include "krn/thr/thrxx.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using VELQOR::ClientRuntime;
using VELQOR::Runtime;

TEST(ClientRuntime, OneRuntimeForAllThreads) {
  Runtime* seen[2] = {};
  std::thread a([&] { seen[0] = VELQOR::GetClientRuntime(); });
  std::thread b([&] { seen[1] = VELQOR::GetSingleThreadClientRuntime(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], VELQOR::GetClientRuntime(nullptr, 0));
  EXPECT_EQ(&seen[0]->getFactory(), &VELQOR::GetClientRuntime()->getFactory());
}

TEST(ClientRuntime, DetachBuildsAnewInTheSameStorage) {
  Runtime* before = VELQOR::GetClientRuntime();
  VELQOR_DetachDynamicLibrary();
  VELQOR_DetachDynamicLibrary();  // nothing left to destroy
  // This call does the rebuilding, so it has to come before the runtime is used again after a
  // detach.
  Runtime* after = VELQOR::GetClientRuntime();
  EXPECT_EQ(before, after);
  EXPECT_STREQ(after->getOsUsername().c_str(), before->getOsUsername().c_str());
}

TEST(ClientRuntime, RequestAndReceiveWithoutSessionReportInsteadOfThrowing) {
  Runtime* runtime = VELQOR::GetClientRuntime();
  mion::shared_ptr<VELQOR::ClientCommunication> none;
  Runtime::Error error;
  long long time = 0;
  char packet[64] = {};
  EXPECT_FALSE(runtime->request(none, packet, sizeof packet, 1000, time, false, error));
  EXPECT_EQ(error.code, 200102);
  EXPECT_STREQ(error.message, "Session not connected");
  void* buffer = packet;
  unsigned long length = sizeof packet;
  // A fresh Error, so that the code checked below cannot be left over from the first call.
  Runtime::Error error2;
  EXPECT_FALSE(runtime->receive(none, &buffer, length, runtime->global_allocator(), 1000, time, error2));
  EXPECT_EQ(error2.code, 200102);
}

TEST(ClientRuntime, RuntimeErrorFromAnException) {
  Runtime::Error error;
  ClientRuntime::setRuntimeError(error, mion::exception());
  EXPECT_EQ(error.code, 99999);
  EXPECT_STREQ(error.message, "Unknown error (no message)");
  mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_CONNECT_TIMEOUT());
  // The named argument ends up in the message text: 250 becomes "(250 ms)".
  e << mion::message_argument<int>("timeout", 250);
  ClientRuntime::setRuntimeError(error, e);
  EXPECT_EQ(error.code, 89009);
  EXPECT_STREQ(error.message, "Socket connect timeout (250 ms)");
  // A refusal of the process allocator: its size in words, not its class.
  mion::bad_alloc refused(__FILE__, __LINE__, "", true);
  VELQOR::GetClientRuntime()->global_allocator().addBadAllocInfo(refused, 144, 1);
  ClientRuntime::setRuntimeError(error, refused);
  EXPECT_EQ(error.code, 1000002);
  EXPECT_STREQ(error.message, "Allocation failed (144 bytes)");
}

TEST(ClientRuntime, ClientIdAndFixedAnswers) {
  auto* runtime = static_cast<ClientRuntime*>(VELQOR::GetClientRuntime());
  mion::basic_string<char> id(runtime->global_allocator());
  runtime->getClientId("myhost", 6, VELQOR_StringEncodingType::Ascii, id);
  EXPECT_EQ(std::string(id.c_str()), std::to_string(getpid()) + "@myhost");
  // The length passed is 4 bytes for two characters: 00 68 is h, and 00 E9 becomes the UTF-8 bytes
  // C3 A9.
  const char ucs2[] = {'\0', 'h', '\0', '\xe9'};  // "hé" big-endian
  runtime->getClientId(ucs2, 4, VELQOR_StringEncodingType::UCS2, id);
  EXPECT_EQ(std::string(id.c_str()), std::to_string(getpid()) + "@h\xc3\xa9");
  // FF occurs in no valid UTF-8 text, so the host is replaced by fixed words while the process id
  // stays.
  runtime->getClientId("\xff\xfe", 2, VELQOR_StringEncodingType::UTF8, id);
  EXPECT_EQ(std::string(id.c_str()), std::to_string(getpid()) + "@invalid hostname");

  EXPECT_TRUE(runtime->getModuleFileName().empty());
  EXPECT_STREQ(runtime->getVirtualHostName(), "");
  EXPECT_FALSE(runtime->getOsUsername().empty());
  // The same address twice: the name is kept and handed out by reference, not built for each call.
  EXPECT_EQ(&runtime->getOsUsername(), &runtime->getOsUsername());
  EXPECT_EQ(runtime->getConcurrencyModel(), 1);
  runtime->lockSecureStore();
  runtime->lockSecureStore();  // recursive for its owner
  runtime->unlockSecureStore();
  runtime->unlockSecureStore();
}

TEST(ClientRuntime, ForkCountGoesUpByOneInTheChild) {
  VELQOR::GetClientRuntime();
  VELQOR_DetachDynamicLibrary();  // a rebuilt runtime counts each fork once all the same
  Runtime* runtime = VELQOR::GetClientRuntime();
  const int before = runtime->getForkCount();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A failed check in the child would not reach the parent's test result, so the count travels
    // through the pipe. _exit skips the exit handlers inherited from the test process.
    const int count = VELQOR::GetClientRuntime()->getForkCount();
    (void)!write(pipeFds[1], &count, sizeof count);
    _exit(0);
  }
  int inChild = before;
  ASSERT_EQ(read(pipeFds[0], &inChild, sizeof inChild), static_cast<ssize_t>(sizeof inChild));
  waitpid(child, nullptr, 0);
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_EQ(inChild, before + 1);
  EXPECT_EQ(runtime->getForkCount(), before);
}

TEST(ClientRuntime, TraceIsFlushedAtExitAndClosedInAForkedChild) {
  // The function runs in a child process, where it answers with a number instead of an assertion:
  // 10 to 14 tell which check failed, and 0 means success.
  const qesa::test::TracedChild child = qesa::test::runTracedChild("DEBUG", [] {
    Runtime* runtime = VELQOR::GetClientRuntime();
    VELQOR::Tracer* tracer = runtime->getTracer();
    if (tracer == nullptr || runtime->getTraceManager() == nullptr ||
        runtime->getTraceManager()->getGlobalTracer() != tracer || tracer->getName().size() != 0) {
      return 10;
    }
    VELQOR::Tracer::ostream* os = tracer->getStream();
    if (os == nullptr) {
      return 11;
    }
    *os << "line written before the fork";
    os->put('\n');
    if (!tracer->getWriter().isOpen()) {
      return 12;
    }
    // The grandchild must not write into this process's trace file.
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      // _exit keeps the grandchild from running exit handlers; its status is 0 when the fork has
      // left its copy of the writer closed.
      _exit(tracer->getWriter().isOpen() ? 1 : 0);
    }
    int status = 0;
    waitpid(grandchild, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return 13;
    }
    // Closing in the grandchild must leave this process's writer open, as the last line is still
    // to be written.
    if (!tracer->getWriter().isOpen()) {
      return 14;
    }
    // Handed to the writer, which may keep it buffered until the exit handler runs.
    *os << "last line, written out by the exit handler";
    os->put('\n');
    os->flush();
    return 0;
  });
  EXPECT_EQ(child.exitStatus, 0);
  EXPECT_NE(child.trace.find("line written before the fork"), std::string::npos) << child.trace;
  EXPECT_NE(child.trace.find("last line, written out by the exit handler"), std::string::npos) << child.trace;
}

TEST(ClientRuntime, ExternalTraceWriterOfTheGlobalTracer) {
  Runtime* runtime = VELQOR::GetClientRuntime();
  // The callback captures nothing, so its target has to be static; the clear makes the test
  // repeatable in one process.
  static std::string received;
  received.clear();
  runtime->setExternalTracewriter([](const char* text, unsigned long length) { received.append(text, length); });
  EXPECT_TRUE(runtime->existsExternalTracewriter());
  // Two of three characters are passed on: the length decides, not the terminating zero.
  runtime->callExternalTracewriter("abc", 2);
  EXPECT_EQ(received, "ab");
  runtime->setExternalTracewriter(nullptr);
  EXPECT_FALSE(runtime->existsExternalTracewriter());
}

TEST(ClientRuntime, ReadHostname) {
  struct Case {
    const char* content;
    const char* expected;
  } cases[] = {
      {"Foo=1\nHostname=abc\n", "abc"},
      {"Hostname=abc", "kept"},  // the last line without its newline
      {"hostname=abc\n", "kept"},
      {"Hostname=first\nHostname=second\n", "first"},
  };
  // The host keeps its old value unless a line ending in a newline starts with the exact,
  // case-sensitive key; the first such line wins.
  for (const Case& c : cases) {
    FILE* f = tmpfile();
    std::fputs(c.content, f);
    std::rewind(f);
    mion::basic_string<char> host("kept", mion::allocator::global_allocator());
    VELQOR::readHostname(f, host);
    std::fclose(f);
    EXPECT_STREQ(host.c_str(), c.expected) << c.content;
  }
  FILE* f = tmpfile();
  // 9 + 1100 + 1 = 1110 characters: the first piece read has no newline and is passed over, and
  // the rest does not start with the key.
  std::fputs(("Hostname=" + std::string(1100, 'x') + "\n").c_str(), f);
  std::rewind(f);
  mion::basic_string<char> host("kept", mion::allocator::global_allocator());
  VELQOR::readHostname(f, host);
  std::fclose(f);
  EXPECT_STREQ(host.c_str(), "kept");  // a line fgets split
}

}  // namespace

namespace {

// Registered before anything else: runs after every exit handler registered later.
void exitWithThreadLayerState() { std::_Exit(thr_init_done != 0 ? 0 : 3); }

}  // namespace

// The handler registered first runs last and ends the process itself: status 0 if the thread layer
// is still marked as set up after the other handlers, 3 if it no longer is.
TEST(ClientRuntimeDeathTest, KernelThreadLayerIsNotTornDownAtExit) {
  // A newly started process, where the thread layer has not been set up yet.
  std::string const style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style runs the test binary anew for the child instead of merely forking this
  // process, in which earlier tests may have set up the runtime.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(exitWithThreadLayerState);
        VELQOR::GetClientRuntime();
        ThrIProcInit();  // would register the layer's own exit handler
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The flag is global to the test program, so later tests get the old style back.
  GTEST_FLAG_SET(death_test_style, style);
}
