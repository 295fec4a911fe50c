/*
 * Exercises the Error object, which collects the warnings and errors of a call from the client's
 * own error table, from server messages and from failed allocations. Recording appends an entry
 * and leaves the current index where it was, so the tests move it with setCurrentIndex before they
 * read the code, SQLSTATE, text or severity of a later entry. An entry that could not be stored is
 * still counted and reads as error -10760. Copying, assign and add carry stored and lost entries
 * to other objects. The last tests cover a tracer that stops at a chosen error and a reader thread
 * running beside the writer.
 */
#include "Interfaces/Foundation/Error/Error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Interfaces/Foundation/Trace/TraceErrorState.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace VELQOR;
using Communication::Protocol::ErrorLevelEnum;

namespace {

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

// Renders the current entry as sqltrace writes it. The result is built from pointer and size, so a
// zero byte inside the text would not shorten it.
std::string traced(const Error& e) {
  mion::basic_ostringstream<char> os(alloc());
  e.sqltrace(os);
  auto text = os.str();
  return std::string(text.c_str(), text.size());
}

TEST(ErrorObject, EmptyAndOutOfMemoryReadings) {
  Error empty(alloc());
  EXPECT_EQ(empty.getErrorCode(), 0);
  EXPECT_STREQ(empty.getSQLState(), "00000");
  EXPECT_STREQ(empty.getErrorText(), "");
  EXPECT_EQ(empty.getSeverity(), SeverityNone);
  EXPECT_FALSE(empty.isTransactionEnd());
  EXPECT_FALSE(empty.isCancelled());

  // The out-of-memory error is handed out by reference and needs no allocation by the caller. Its
  // severity is connection release, which also counts as a transaction end.
  Error& oom = Error::getOutOfMemoryError();
  EXPECT_EQ(oom.getErrorCode(), -10760);
  EXPECT_STREQ(oom.getSQLState(), "HY001");
  EXPECT_STREQ(oom.getErrorText(), "Memory allocation failed.");
  EXPECT_EQ(oom.getSeverity(), SeverityConnectionRelease);
  EXPECT_TRUE(oom.isTransactionEnd());
  // A copy of a failure stays a failure.
  Error copy(oom, alloc());
  EXPECT_EQ(copy.getErrorCode(), -10760);
  EXPECT_EQ(copy.getErrorCount(), 1u);
  // The severity shows up in the heading, as CONNECTION RELEASING here; a plain error has the bare
  // heading "SQL ERROR  :".
  EXPECT_EQ(traced(copy),
            "SQL ERROR (CONNECTION RELEASING)  :\n  SQLCODE  : -10760\n  SQLSTATE : HY001\n  MESSAGE  : Memory "
            "allocation failed.\n");
}

TEST(ErrorObject, TestsTrueOnlyForAnErrorAtTheCurrentPosition) {
  Error empty(alloc());
  EXPECT_FALSE(empty);
  // The out-of-memory error: one lost entry, no vector.
  EXPECT_TRUE(Error::getOutOfMemoryError());

  Error mixed(alloc());
  mixed.addSQLError(1, ErrorLevelEnum::Warning, 0, "01000", "warned", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(0, ErrorLevelEnum::Error, 0, "00000", "code 0", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(259, ErrorLevelEnum::Error, 0, "42S02", "failed", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(7, ErrorLevelEnum::FatalError, 0, "HY000", "fatal", 5, VELQOR_StringEncodingType::UTF8);
  // One value per index: the warning is no error, an Error entry with code 0 is none either, 259
  // and the fatal 7 are. Index 4 lies past the four entries and reads false instead of failing.
  const bool expected[] = {false, false, true, true, false};
  for (std::uint64_t i = 0; i < 5; ++i) {
    mixed.setCurrentIndex(i);
    EXPECT_EQ(static_cast<bool>(mixed), expected[i]) << i;
  }

  // An entry counted but not stored for lack of memory still is an error.
  Error lost(alloc());
  lost.addSQLError(1, ErrorLevelEnum::Warning, 0, "01000", "warned", 6, VELQOR_StringEncodingType::UTF8);
  lost.addMemoryAllocationFailed(1);
  // Lost entries are numbered after the stored ones: the warning has index 0, the lost entry index
  // 1.
  lost.setCurrentIndex(1);
  EXPECT_TRUE(lost);
}

TEST(ErrorObject, ReturnCodeOfTheCurrentEntry) {
  EXPECT_EQ(Error(alloc()).getReturnCode(), VELQOR_OK);
  Error mixed(alloc());
  mixed.addSQLError(1, ErrorLevelEnum::Warning, 0, "01000", "warned", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(0, ErrorLevelEnum::Error, 0, "00000", "code 0", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(314, ErrorLevelEnum::Error, 0, "22003", "overflow", 8, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(-10811, ErrorLevelEnum::Error, 0, "22003", "overflow", 8, VELQOR_StringEncodingType::UTF8);
  mixed.addSQLError(259, ErrorLevelEnum::Error, 0, "42S02", "failed", 6, VELQOR_StringEncodingType::UTF8);
  mixed.addMemoryAllocationFailed(1);  // counted, not stored
  // In the order recorded: a warning gives SUCCESS_WITH_INFO, code 0 gives OK, the server's 314
  // and the client's -10811 both give OVERFLOW, and 259 gives NOT_OK. Index 5 is the lost entry,
  // which must be NOT_OK too, so that a failure without memory is not taken for success.
  const VELQOR_Retcode expected[] = {VELQOR_SUCCESS_WITH_INFO, VELQOR_OK,     VELQOR_OVERFLOW,
                                     VELQOR_OVERFLOW,          VELQOR_NOT_OK, VELQOR_NOT_OK};
  for (std::uint64_t i = 0; i < 6; ++i) {
    mixed.setCurrentIndex(i);
    EXPECT_EQ(mixed.getReturnCode(), expected[i]) << i;
  }
}

TEST(ErrorObject, SharedEntriesOutliveTheirFirstOwner) {
  auto* source = new Error(alloc());
  const std::string text(60, 'm');  // long enough for a heap buffer
  source->addSQLError(1, ErrorLevelEnum::Error, 0, "HY000", text.c_str(), text.size(), VELQOR_StringEncodingType::UTF8);
  // Copied without an allocator argument. The copy has to keep the entries alive by itself, since
  // the source is deleted before the text is read.
  Error copy(*source);
  delete source;
  EXPECT_EQ(copy.getErrorText(), text);
  EXPECT_TRUE(copy);
}

TEST(ErrorObject, TableCodesFormatTheirMessages) {
  Error e(alloc());
  // The null tracer is cast so that the call names the Tracer pointer type. Recording works
  // without a trace; the message argument fills the placeholder of the table's text.
  e.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_INTERNAL_ERROR, "bad state");
  EXPECT_EQ(e.getErrorCode(), -10999);
  EXPECT_STREQ(e.getSQLState(), "HY001");
  EXPECT_STREQ(e.getErrorText(), "Internal Error: bad state");
  EXPECT_EQ(e.getSeverity(), SeverityError);
  EXPECT_TRUE(ErrorEncountered);
  // TraceOnlyErrorCode lives outside the Error object and holds the code recorded last, here even
  // though no tracer was given.
  EXPECT_EQ(TraceOnlyErrorCode, -10999);

  // A second table code is appended, not put in place of the first. The severity comes with the
  // code: this one is a warning, has an empty SQLSTATE and takes three arguments of mixed types.
  e.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_ROUTING_FALLBACK, "PRIMARY", 3, "down");
  EXPECT_EQ(e.getErrorCount(), 2u);
  e.setCurrentIndex(1);
  EXPECT_EQ(e.getSeverity(), SeverityWarning);
  EXPECT_STREQ(e.getSQLState(), "");
  const std::string text = traced(e);
  // Only the beginning of the message is compared. The line for an empty SQLSTATE is still
  // written, with nothing after the colon.
  EXPECT_NE(text.find("SQL WARNING  :\n  SQLCODE  : -11001\n  SQLSTATE : \n  MESSAGE  : Routing to node with Site "
                      "Type 'PRIMARY', Volume ID '3' failed"),
            std::string::npos)
      << text;

  // Clearing also puts the index back from 1 to 0, and the emptied object reads code 0 like a new
  // one.
  e.clear();
  EXPECT_EQ(e.getErrorCount(), 0u);
  EXPECT_EQ(e.getCurrentIndex(), 0u);
  EXPECT_EQ(e.getErrorCode(), 0);
}

// An exception the library did not expect reaches the user with the
// runtime's error in words, not with its markers and allocator classes.
TEST(ErrorObject, UnexpectedExceptionNamesTheRuntimesErrorInWords) {
  // The smallest possible context: it supplies the allocator the entry is built with and a null
  // tracer, so nothing is traced.
  struct Item : ErrorContext {
    Tracer* getErrorTracer() const override { return nullptr; }
    mion::allocator& getErrorAllocator() const override { return alloc(); }
  } item;
  static mion_extern::MioMallocAllocator process("MioMallocAllocator", nullptr, 0);
  mion::bad_alloc refused("Connect.cpp", 12, "", true);
  // Adds size 144 and alignment 1 to the exception. The expected text shows the size, while file
  // and line come from the exception's constructor; the allocator's name and the alignment do not
  // appear.
  process.addBadAllocInfo(refused, 144, 1);
  Error e(alloc());
  e.setUnexpectedException(item, refused, ERR_UNHANDLED_EXCEPTION);
  EXPECT_EQ(e.getErrorCode(), -10910);
  EXPECT_STREQ(e.getErrorText(),
               "Internal Error: Unhandled exception Connect.cpp:12 - (1000002) Allocation failed (144 bytes)");
}

TEST(ErrorObject, LongMessagesAreCutAt2047Bytes) {
  Error e(alloc());
  const std::string longText(5000, 'x');
  e.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_INTERNAL_ERROR, longText.c_str());
  const std::string stored = e.getErrorText();
  // The limit applies to the formatted message, not to the argument: "Internal Error: " takes 16
  // bytes, so 2031 of the 5000 x remain.
  EXPECT_EQ(stored.size(), 2047u);
  EXPECT_EQ(stored.rfind("Internal Error: xxx", 0), 0u);
}

TEST(ErrorObject, ServerErrors) {
  Error e(alloc());
  // U+1F600 as a CESU-8 surrogate pair: ED A0 BD ED B8 80.
  const char cesu[] = "bad \xED\xA0\xBD\xED\xB8\x80!";
  // The length is passed without the terminator. The surrogate pair's six bytes become the four
  // bytes F0 9F 98 80, so 11 bytes of input are stored as 9.
  e.addSQLError(259, ErrorLevelEnum::Error, 15, "42S02", cesu, sizeof(cesu) - 1, VELQOR_StringEncodingType::CESU8);
  EXPECT_EQ(e.getErrorCode(), 259);
  EXPECT_STREQ(e.getSQLState(), "42S02");
  EXPECT_STREQ(e.getErrorText(), "bad \xF0\x9F\x98\x80!");
  EXPECT_EQ(TraceOnlyErrorCode, 259);

  e.addSQLError(7, ErrorLevelEnum::FatalError, 0, "HY000", "utf8 text", 9, VELQOR_StringEncodingType::UTF8);
  e.setCurrentIndex(1);
  EXPECT_STREQ(e.getErrorText(), "utf8 text");
  // Read at index 1, the fatal entry; a fatal level from the server ends the transaction.
  EXPECT_TRUE(e.isTransactionEnd());

  // This UCS2 text is not kept, yet the count rises to 3. With two stored entries, index 2 is a
  // lost one and shows -10760 instead of the 8 passed in.
  e.addSQLError(8, ErrorLevelEnum::Error, 0, "HY000", "x\0y\0", 4, VELQOR_StringEncodingType::UCS2);
  EXPECT_EQ(e.getErrorCount(), 3u);
  e.setCurrentIndex(2);
  EXPECT_EQ(e.getErrorCode(), -10760);  // stored nowhere, counted as lost
  // Every later recording is only counted.
  e.addSQLError(9, ErrorLevelEnum::Error, 0, "HY000", "later", 5, VELQOR_StringEncodingType::UTF8);
  EXPECT_EQ(e.getErrorCount(), 4u);
  e.setCurrentIndex(3);
  EXPECT_EQ(e.getErrorCode(), -10760);

  Error cancelled(alloc());
  // Code 478 with this text of 30 bytes reads as a cancelled statement.
  cancelled.addSQLError(478, ErrorLevelEnum::Error, 0, "HY000", "ExecutionCanceled exception: x", 30,
                        VELQOR_StringEncodingType::UTF8);
  EXPECT_TRUE(cancelled.isCancelled());
}

// A statement's outcome-unknown report that found no memory reads as that,
// in every copy, until a clear: never as the plain failure that means "not run".
TEST(ErrorObject, LostEntriesMarkedOutcomeUnknownReadSo) {
  Error e(alloc());
  e.addMemoryAllocationFailed(1);
  EXPECT_STREQ(e.getErrorText(), "Memory allocation failed.");
  // The mark changes the text alone: the code stays -10760, so callers that test the code see no
  // difference.
  e.markLostEntriesOutcomeUnknown();
  const std::string unknown =
      "Memory allocation failed while the reply was read: the server ran the statement, its outcome is unknown";
  EXPECT_EQ(e.getErrorCode(), -10760);
  EXPECT_EQ(std::string(e.getErrorText()), unknown);
  const Error copy(e);
  EXPECT_EQ(std::string(copy.getErrorText()), unknown);
  Error assigned(alloc());
  assigned.assign(e);
  EXPECT_EQ(std::string(assigned.getErrorText()), unknown);
  Error added(alloc());
  added.addMemoryAllocationFailed(1);
  // The target already had a lost entry of its own, and index 0 is that entry. The mark belongs to
  // the whole object, so after the add the older entry reads as outcome unknown as well.
  added.add(e);
  EXPECT_EQ(std::string(added.getErrorText()), unknown);
  // Clearing drops the mark together with the entries; otherwise the next lost entry would wrongly
  // claim that the server ran the statement.
  e.clear();
  e.addMemoryAllocationFailed(1);
  EXPECT_STREQ(e.getErrorText(), "Memory allocation failed.");
}

TEST(ErrorObject, AddAssignAndCollections) {
  Error source(alloc());
  source.addSQLError(1, ErrorLevelEnum::Error, 0, "HY000", "one", 3, VELQOR_StringEncodingType::UTF8);
  source.addSQLError(2, ErrorLevelEnum::Error, 0, "HY000", "two", 3, VELQOR_StringEncodingType::UTF8);
  source.setCurrentIndex(1);

  Error fresh(alloc());
  fresh.add(source);  // into an object that never held entries: like assign
  EXPECT_EQ(fresh.getErrorCount(), 2u);
  // The source's index 1 is taken over along with the entries, so the code read next is 2.
  EXPECT_EQ(fresh.getCurrentIndex(), 1u);
  EXPECT_EQ(fresh.getErrorCode(), 2);

  Error cleared(alloc());
  cleared.addSQLError(5, ErrorLevelEnum::Error, 0, "HY000", "five", 4, VELQOR_StringEncodingType::UTF8);
  cleared.clear();
  // This object held an entry before, so add appends and keeps its own position 0, although the
  // source stands at 1. Code 1 is read, not 2.
  cleared.add(source);
  EXPECT_EQ(cleared.getErrorCount(), 2u);
  EXPECT_EQ(cleared.getCurrentIndex(), 0u);
  EXPECT_EQ(cleared.getErrorCode(), 1);

  mion::vector<ErrorDetails> rows(alloc());
  // A collection of ready-made details is appended behind the two existing entries, so "three"
  // gets index 2.
  rows.push_back(ErrorDetails(3, SeverityError, 1, "01002", "three", 5, alloc()));
  cleared.addErrorCollection(rows);
  cleared.setCurrentIndex(2);
  EXPECT_STREQ(cleared.getErrorText(), "three");

  Error copy(alloc());
  // assign takes over the position too: the text "three" is read without setting the index.
  copy.assign(cleared);
  EXPECT_EQ(copy.getErrorCount(), 3u);
  EXPECT_STREQ(copy.getErrorText(), "three");
}

TEST(ErrorObject, StopOnErrorThroughTheTracer) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("err.prt").c_str());
  // Traces SQL with flushing and stops at the second occurrence of -10999. The level word must
  // therefore survive the first recording and be 0 after the second.
  tracer.setTraceOptions("a:F:e-10999/2");
  Error e(alloc());
  e.setRuntimeError(&tracer, ERR_INTERNAL_ERROR, "first");
  EXPECT_NE(tracer.getTraceLevelWord(), 0u);
  e.setRuntimeError(&tracer, ERR_INTERNAL_ERROR, "second");
  EXPECT_EQ(tracer.getTraceLevelWord(), 0u);  // the trace stopped at the second occurrence
  const std::string text = trace_test::readFile(dir.file("err.prt"));
  EXPECT_NE(text.find("SQL ERROR  :\n  SQLCODE  : -10999\n  SQLSTATE : HY001\n  MESSAGE  : Internal Error: first\n"),
            std::string::npos)
      << text;
}

TEST(ErrorObject, ReadersOnOtherThreadsSeeWholeEntries) {
  Error e(alloc());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // The handle keeps the entries it was taken from valid while the other thread adds and
      // clears, so the loop may index it without a lock.
      const ErrorDetailsHandle snapshot = e.getErrorDetails();
      for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const ErrorDetails& d = (*snapshot.get())[i];
        // Text and code come from the same entry, so code 17 must go with "entry 17"; a
        // half-written entry would show up as a mismatch.
        ASSERT_EQ(std::string(d.message.c_str()), "entry " + std::to_string(d.errorCode));
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    const std::string text = "entry " + std::to_string(i);
    e.addSQLError(i, ErrorLevelEnum::Error, 0, "HY000", text.c_str(), text.size(), VELQOR_StringEncodingType::UTF8);
    // Empties the object after entries 49, 99, 149 and 199, so snapshots are also taken across a
    // clear.
    if (i % 50 == 49) e.clear();
  }
  // Has to be set before the join, because the reader loops until it sees it.
  done = true;
  reader.join();
}

}  // namespace
