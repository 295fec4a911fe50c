/*
 * Checks how mapRetcode turns a VELQOR return code and the error of a handle into 1 or 0, and how
 * guarded turns a thrown exception into a failure value and an ErrorState. Failures land in the
 * state, while calls that succeed with a remark go to the registered warning callback and leave
 * the state at code 0. The tests look at both sides, so a text that arrives on the wrong one is
 * noticed.
 */
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace {

using qesa::test::alloc;

// Serves both as the expected outcome in the table and as the snapshot that read takes, so the two
// compare field by field.
struct Reading {
  std::int32_t code;
  std::string message;
  std::string sqlState;
};

// The buffers start uninitialised and become strings, so this relies on both copies ending in a
// terminator; six bytes are enough for that with a five-character SQLSTATE. A message over 255
// bytes would come back cut. Reading does not clear the state, so tests may call this repeatedly.
Reading read(const kintar::ErrorState& state) {
  char message[256];
  char sqlState[6];
  const std::int32_t code = state.copyMessage(message, sizeof message);
  (void)state.copySqlState(sqlState, sizeof sqlState);
  return {code, message, sqlState};
}

struct Warning {
  std::string message;
  std::int32_t code = 0;
  std::string sqlState;
  int calls = 0;
};

// Copies the texts while the call lasts and counts calls, so that a missing or repeated warning
// shows up. The statement is ignored because these tests pass null for it.
void onWarning(kintar_stmt*, const char* message, std::int32_t code, const char* sqlstate, void* user) {
  auto* w = static_cast<Warning*>(user);
  w->message = message;
  w->code = code;
  w->sqlState = sqlstate;
  ++w->calls;
}

// Each return code against a handle without a text: the result, the state and
// the warning the callback got.
TEST(ErrorTranslator, ReturnCodesWithoutHandleText) {
  struct Case {
    std::int32_t retcode;
    bool truncationIsError;
    int result;
    Reading state;
    const char* warning;  // null: no callback
    const char* warningState;
  };
  // VELQOR_DATA_TRUNC appears twice because truncationIsError decides its side: false gives 1 and
  // a warning, true gives 0 and the same code, text and "01004" in the state. The unlisted code 6
  // checks the fallback for return codes mapRetcode does not know.
  const Case cases[] = {
      {VELQOR_OK, false, 1, {0, "", "00000"}, nullptr, nullptr},
      {VELQOR_SUCCESS_WITH_INFO, false, 1, {0, "", "00000"}, "The method succeeded with warnings", "01000"},
      {VELQOR_NEED_DATA, false, 1, {0, "", "00000"}, "Late binding, data is needed for execution", "01000"},
      {VELQOR_DATA_TRUNC, false, 1, {0, "", "00000"}, "Data was truncated", "01004"},
      {VELQOR_DATA_TRUNC, true, 0, {17, "Data was truncated", "01004"}, nullptr, nullptr},
      {VELQOR_NOT_OK, false, 0, {17, "Function call failed", "01000"}, nullptr, nullptr},
      {VELQOR_OVERFLOW, false, 0, {17, "Numeric overflow", "01000"}, nullptr, nullptr},
      {VELQOR_BUFFER_FULL, false, 0, {17, "Communication buffer was exceeds", "01000"}, nullptr, nullptr},
      {VELQOR_INVALID_OBJECT,
       false,
       0,
       {17, "Application tries to use an invalid object reference", "01000"},
       nullptr,
       nullptr},
      {VELQOR_NO_DATA_FOUND, false, 0, {100, "No more result.", "02000"}, nullptr, nullptr},
      {6, false, 0, {-1, "Unhandled VELQOR returning code.", "HY000"}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    kintar::ErrorState state(alloc());
    Warning warning;
    state.registerWarningCallback(&onWarning, &warning);
    // Rows that expect 17 or "01000" show the handle's values passing through. Where a row expects
    // 100 with "02000", or -1 with "HY000", mapRetcode must replace them with its own.
    const kintar::HandleError handle{17, "01000", ""};
    EXPECT_EQ(kintar::mapRetcode(state, nullptr, c.retcode, handle, c.truncationIsError), c.result) << c.retcode;
    const Reading r = read(state);
    EXPECT_EQ(r.code, c.state.code) << c.retcode;
    EXPECT_EQ(r.message, c.state.message) << c.retcode;
    EXPECT_EQ(r.sqlState, c.state.sqlState) << c.retcode;
    // The callback is registered in every case, so a null warning in the table means it must stay
    // silent, not that it is absent.
    EXPECT_EQ(warning.calls, c.warning != nullptr ? 1 : 0) << c.retcode;
    if (c.warning != nullptr) {
      EXPECT_EQ(warning.message, c.warning);
      EXPECT_EQ(warning.code, 17);
      EXPECT_EQ(warning.sqlState, c.warningState);
    }
  }
}

TEST(ErrorTranslator, HandleTextsAndStatesWin) {
  kintar::ErrorState state(alloc());
  VELQOR::Error error(alloc());
  // The 18 is the length of "invalid table name" in bytes and has to change along with the text.
  error.addSQLError(259, Communication::Protocol::ErrorLevelEnum::Error, 1, "42S02", "invalid table name", 18,
                    VELQOR_StringEncodingType::UTF8);
  EXPECT_EQ(kintar::mapRetcode(state, nullptr, VELQOR_NOT_OK, error, false), 0);
  EXPECT_EQ(read(state).code, 259);
  EXPECT_EQ(read(state).message, "invalid table name");
  EXPECT_EQ(read(state).sqlState, "42S02");

  // A truncation with a text of its own keeps the handle's state.
  EXPECT_EQ(kintar::mapRetcode(state, nullptr, VELQOR_DATA_TRUNC, error, true), 0);
  // In the table above, a truncation without a handle text reads "01004" instead.
  EXPECT_EQ(read(state).sqlState, "42S02");

  // A client-side error has no SQLSTATE of its own: it reads "HY000".
  VELQOR::Error refused(alloc());
  refused.setRuntimeError(static_cast<VELQOR::Tracer*>(nullptr), VELQOR::ERR_CONNECTION_FAILED, "localhost", "1");
  EXPECT_EQ(kintar::mapRetcode(state, nullptr, VELQOR_NOT_OK, refused, false), 0);
  EXPECT_EQ(read(state).code, -10709);
  // The two arguments given to setRuntimeError, "localhost" and "1", fill the places in the
  // message.
  EXPECT_EQ(read(state).message, "Connection failed (localhost:1)");
  EXPECT_EQ(read(state).sqlState, "HY000");

  // Warnings without a callback are dropped and the call succeeds.
  state.clear();
  // The error object still holds code 259, yet the state stays at 0: the return code decides
  // between success and failure, not what the handle contains.
  EXPECT_EQ(kintar::mapRetcode(state, nullptr, VELQOR_SUCCESS_WITH_INFO, error, false), 1);
  EXPECT_EQ(read(state).code, 0);
}

// A warning reaches the callback with an SQLSTATE: the server's own, and
// "HY000" for the library's own warnings, which have none of their own (as
// kintar_sqlstate reads for an error of theirs).
TEST(ErrorTranslator, WarningsReachTheCallbackWithTheirSqlState) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each one puts
    // a single error into the object it is given.
    void (*raise)(VELQOR::Error&);
    std::int32_t code;
    const char* sqlState;
  };
  const Case cases[] = {
      {"SessionReconnected",
       [](VELQOR::Error& e) {
         e.setRuntimeError(static_cast<VELQOR::Tracer*>(nullptr), VELQOR::ERR_SESSION_RECONNECTED);
       },
       -10108, "HY000"},
      {"SessionReconnectedWithReason",
       [](VELQOR::Error& e) {
         // Shares code -10108 with the variant without a reason, so callers cannot tell the two
         // apart by code.
         e.setRuntimeError(static_cast<VELQOR::Tracer*>(nullptr), VELQOR::ERR_SESSION_RECONNECTED_WITH_REASON,
                           "89009 : Reply timeout");
       },
       -10108, "HY000"},
      {"RoutingFallback",
       [](VELQOR::Error& e) {
         e.setRuntimeError(static_cast<VELQOR::Tracer*>(nullptr), VELQOR::ERR_ROUTING_FALLBACK, "PRIMARY", 2,
                           "no host");
       },
       -11001, "HY000"},
      {"ServerWarning",
       [](VELQOR::Error& e) {
         e.addSQLError(1234, Communication::Protocol::ErrorLevelEnum::Warning, 0, "01234", "slow", 4,
                       VELQOR_StringEncodingType::UTF8);
       },
       1234, "01234"},
  };
  for (const Case& c : cases) {
    kintar::ErrorState state(alloc());
    Warning warning;
    state.registerWarningCallback(&onWarning, &warning);
    VELQOR::Error error(alloc());
    c.raise(error);
    // Fresh objects in each round mean that a call count of 1 belongs to this case alone.
    EXPECT_EQ(kintar::mapRetcode(state, nullptr, VELQOR_SUCCESS_WITH_INFO, error, false), 1) << c.name;
    EXPECT_EQ(warning.calls, 1) << c.name;
    EXPECT_EQ(warning.code, c.code) << c.name;
    EXPECT_EQ(warning.sqlState, c.sqlState) << c.name;
    // The call succeeded: nothing stays in the state.
    EXPECT_EQ(read(state).code, 0) << c.name;
  }
}

TEST(ErrorTranslator, ExceptionsBecomeTheState) {
  kintar::ErrorState state(alloc());
  // The second argument is what guarded returns when the callable throws. The next check passes -1
  // instead of 0 to show that the value is the caller's choice.
  EXPECT_EQ(kintar::guarded(&state, 0, []() -> int { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(read(state).code, -1);
  EXPECT_EQ(read(state).message, "Out of memory.");

  EXPECT_EQ(kintar::guarded(&state, -1, []() -> int { throw std::runtime_error("went wrong"); }), -1);
  EXPECT_EQ(read(state).message, "went wrong");
  EXPECT_EQ(read(state).sqlState, "HY000");

  // The library's own exceptions give the expanded text of their first error.
  EXPECT_EQ(kintar::guarded(&state, 0, []() -> int { throw mion::invalid_iterator_error(__FILE__, __LINE__); }), 0);
  EXPECT_EQ(read(state).message, "Incompatible or invalid iterator");
  EXPECT_EQ(read(state).code, -1);
  // In words: no placeholder left without its argument, no argument the text does not name.
  EXPECT_EQ(kintar::guarded(&state, 0,
                            []() -> int {
                              // The text names $file$, which gets no argument, and the argument
                              // "type" has no place in the text. Both must vanish, along with the
                              // space before the placeholder, leaving "Open failed".
                              mion::exception e(__FILE__, __LINE__, 1, "Open failed $file$");
                              e << mion::msgarg_text("type", "MioMallocAllocator");
                              throw e;
                            }),
            0);
  EXPECT_EQ(read(state).message, "Open failed");

  // An int does not derive from std::exception and carries no text, so a fixed message takes its
  // place.
  EXPECT_EQ(kintar::guarded(&state, 0, []() -> int { throw 42; }), 0);
  EXPECT_EQ(read(state).message, "Unknown exception.");

  // No connection to hold it: only the failure value tells.
  EXPECT_EQ(kintar::guarded<int>(nullptr, 0, []() -> int { throw std::runtime_error("lost"); }), 0);
  // Without an exception the callable's own result, 5, comes back and the failure value 0 is not
  // used.
  EXPECT_EQ(kintar::guarded(&state, 0, [] { return 5; }), 5);
}

}  // namespace
