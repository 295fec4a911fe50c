/*
 * Checks how system error numbers become text. getSystemErrorMessage fills the caller's buffer
 * with the system's wording, or with a bracketed text for zero and for unknown numbers.
 * msgarg_sysrc carries a number and its text into the message of an exception or onto a stream.
 * The last two tests look at the error definitions, which are reached through functions that
 * return the same object on repeated calls, even when several threads make the first call
 * together.
 */
#include "BasisClient/Diagnose/SystemError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/strstream.hpp"

namespace {

TEST(SystemErrorMessage, NoErrorIsFixedAndCutToTheBuffer) {
  char big[64];
  Diagnose::getSystemErrorMessage(0, big, sizeof big);
  EXPECT_STREQ(big, "[no error]");
  // Five bytes leave room for four characters and the terminating zero, so "[no error]" becomes
  // "[no ".
  char small[5];
  Diagnose::getSystemErrorMessage(0, small, sizeof small);
  EXPECT_STREQ(small, "[no ");
}

TEST(SystemErrorMessage, EveryTextIsCutAndTerminatedInAnEightByteBuffer) {
  for (int code : {0, EINVAL, ENOENT, 99999}) {
    char buf[8];
    // The buffer starts without any zero byte, so the one found at the end must have been written
    // by the call. Each of the four texts is longer than seven characters and therefore fills the
    // buffer.
    std::memset(buf, 'x', sizeof buf);
    Diagnose::getSystemErrorMessage(code, buf, sizeof buf);
    EXPECT_EQ(buf[7], '\0') << code;
    EXPECT_EQ(std::strlen(buf), 7u) << code;
  }
}

TEST(SystemErrorMessage, KnownCodeGivesSystemTextUnknownCodeGivesReplacement) {
  char buf[256];
  Diagnose::getSystemErrorMessage(ENOENT, buf, sizeof buf);
  EXPECT_GT(std::strlen(buf), 0u);
  EXPECT_NE(buf[0], '[');  // a real system text, whatever the libc says
  Diagnose::getSystemErrorMessage(99999, buf, sizeof buf);
  EXPECT_STREQ(buf, "[unknown error code 99999]");
}

TEST(SystemErrorArgument, ErrnoZeroExpandsIntoTheLockError) {
  mion::runtime_error e(__FILE__, __LINE__, Synchronization__ERR_SYS_MTX_LOCK());
  // This one argument fills both the number and the system text in the message.
  e << mion::msgarg_sysrc(0);
  EXPECT_EQ(systest::expanded(e), "Error in SystemMutex lock: rc=0: [no error]");
}

TEST(SystemErrorArgument, CarriesNumberAndSystemText) {
  mion::runtime_error e(__FILE__, __LINE__, Synchronization__ERR_SYS_SEM_WAIT());
  e << mion::msgarg_sysrc(EINVAL);
  char text[256];
  // The expected wording is fetched at run time because it differs between C libraries.
  Diagnose::getSystemErrorMessage(EINVAL, text, sizeof text);
  EXPECT_EQ(systest::argument(e, "sysrc"), std::to_string(EINVAL));
  EXPECT_EQ(systest::argument(e, "sysmsg"), text);
  EXPECT_EQ(systest::expanded(e),
            std::string("Error in SystemSemaphore wait: rc=") + std::to_string(EINVAL) + ": " + text);
}

TEST(SystemErrorArgument, StreamsNumberAndTextUnsignedInHex) {
  char out[128] = {};
  // The stream gets one byte less than the zeroed array has, so the text stays terminated however
  // much is written.
  mion::ostrstream os(out, sizeof out - 1);
  os << mion::msgarg_sysrc(0);
  os.flush();
  EXPECT_STREQ(out, "0 ([no error])");

  char out2[128] = {};
  mion::ostrstream hex(out2, sizeof out2 - 1);
  hex.setf(mion::ios_base::hex, mion::ios_base::basefield);
  // In hex, -1 is printed as an unsigned 32-bit value. Only its eight digits and the blank are
  // compared, not the text that follows.
  hex << mion::msgarg_sysrc(-1);
  hex.flush();
  EXPECT_EQ(std::string(out2).substr(0, 9), "ffffffff ");
}

TEST(BasisErrors, DefinitionsKeepNumberTextAndIdentity) {
  struct Row {
    const mion::error_code& (*fn)();
    int number;
    const char* text;
  };
  const Row rows[] = {
      {&FileAccess__ERR_FILE_GENERIC_ERROR, 2000001, "Generic file error"},
      {&Synchronization__ERR_SYS_MTX_LOCKED_BY_OTHER, 2010005,
       "Error in SystemMutex locked by other thread/task $m_pOwner$ $m_lockCount$"},
      {&Synchronization__ERR_RWLOCK_TOOMANY_SHARED, 2010048, "Error in RWLock too many shared locks, counter overflow"},
      {&Execution__ERR_EXEC_THREAD_JOIN_ERR, 2040002, "Thread join error: $reason$; $condition$"},
      {&System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR, 2050033,
       "Error try to flush private or not writeable memory mapping $base$ , $length$ , $flags$"},
      {&Basis__ERR_BASE_TIMESTAMP, 2100004, "Invaild or unknown timestamp format: $timestamp$"},
      {&Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR, 2120006, "Unknown TraceTopic: $topic$"},
  };
  for (const Row& r : rows) {
    const mion::error_code& d = r.fn();
    // Two calls must return the same object, not just equal values.
    EXPECT_EQ(&d, &r.fn());
    EXPECT_EQ(d.value(), r.number);
    EXPECT_STREQ(d.message(), r.text);
    EXPECT_EQ(&d.category(), &mion::generic_category());
  }
}

TEST(BasisErrors, ConcurrentFirstCallsRegisterOnce) {
  std::vector<std::thread> threads;
  std::atomic<const mion::error_code*> seen[8] = {};
  // The index is captured by value because the loop changes it while the threads run. Each thread
  // writes only its own slot.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = &Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s.load(), &Diagnose__ERR_DIAGNOSE_DUP_TOPIC_ERROR());
  // Equal addresses alone would not reveal a second entry in the list of definitions, so the
  // entries with this number are counted.
  int registered = 0;
  for (const mion::impl::ErrorCodeImpl* d = mion::impl::ErrorCodeImpl::first(); d != nullptr; d = d->next())
    if (d->value() == 2120003) ++registered;
  EXPECT_EQ(registered, 1);
}

}  // namespace
