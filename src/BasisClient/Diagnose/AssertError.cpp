/*
 * Builds assertion errors and turns them into the end of the process. The static trigger functions
 * create an error and call do_throw(), which offers it to the calling thread's handler and then
 * passes it to the crash report. Separately, the type registers a creator at start-up, so that
 * what store_type() wrote can be read back as an object of this type.
 */
#include "BasisClient/Diagnose/AssertError.hpp"

#include <cstdint>
#include <cstring>

#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"

#include "BasisClient/Diagnose/Crash.hpp"

namespace Diagnose {

namespace {
// One handler for each thread: setting it leaves other threads with the crash report.
thread_local AssertError::Handler t_handler = nullptr;
}  // namespace

// The literal conditions "0" and "false" come from asserts that always fail and would tell the
// reader nothing, so they are left out like null.
void AssertError::attachCondition_(const char* condition) noexcept {
  if (condition == nullptr || std::strcmp(condition, "0") == 0 || std::strcmp(condition, "false") == 0) return;
  *this << mion::msgarg_text("condition", condition);
}

AssertError::AssertError(const char* file, int line, const mion::error_code& definition, const char* condition,
                         const void* caller) noexcept
    : mion::logic_error(file, line, definition, caller) {
  attachCondition_(condition);
}

AssertError::AssertError(const char* file, int line, int number, const char* message, const char* condition,
                         const void* caller) noexcept
    : mion::logic_error(file, line, number, message, caller) {
  attachCondition_(condition);
}

// Free text without a number of its own is filed under the general assert error's number.
AssertError::AssertError(const char* file, int line, const char* message, const char* condition,
                         const void* caller) noexcept
    : mion::logic_error(file, line, mio__ERR_MIO_ASSERT_ERROR().value(), message, caller) {
  attachCondition_(condition);
}

AssertError::AssertError(const char* file, int line, const mion::error_code& definition, const void* caller) noexcept
    : mion::logic_error(file, line, definition, caller) {}

void AssertError::do_throw() {
  // A handler that wants to keep the process alive must leave by throwing or ending the thread; if
  // it returns, the crash follows.
  if (t_handler != nullptr) t_handler(*this);
  register_on_thread();
  BasisClient::crashImpl(file().get(), line(), *this);
}

void AssertError::triggerAssert(const char* condition, const char* file, int line) {
  AssertError e(file, line, mio__ERR_MIO_ASSERT_ERROR(), condition, nullptr);
  e.do_throw();
}

void AssertError::triggerAssertUnreachable(const char* file, int line) {
  AssertError e(file, line, mio__ERR_MIO_UNREACHABLE(), nullptr);
  e.do_throw();
}

void AssertError::triggerAssertNotImplemented(const char* file, int line) {
  AssertError e(file, line, mio__ERR_MIO_NOT_IMPLEMENTED(), nullptr);
  e.do_throw();
}

void AssertError::setAssertErrorHandler(Handler handler) noexcept { t_handler = handler; }
AssertError::Handler AssertError::getAssertErrorHandler() noexcept { return t_handler; }

// Serialised form: the type word and the end mark; the creator gives back an empty object.
bool AssertError::registered = false;

// The flag makes further registrator objects harmless. It is constant-initialised, so it is
// already false when the static object below is constructed.
AssertError::type_registrator::type_registrator() noexcept {
  if (registered) return;
  registered = true;
  mion::register_exception_type(AssertError::type_id, &AssertError::creator);
}

void AssertError::store_type(mion::basic_ostream<char, mion::char_traits<char>>& os) const {
  write_int(os, mion::EXCEPTION_TYPE_WORD + type_id);
  write_int(os, mion::EXCEPTION_END_MARK);
}

// Reads only the end mark, so the type word that store_type() writes first must have been consumed
// already. Any other word raises a runtime error with both values; file, line and message are not
// restored.
mion::auto_ptr<mion::exception, mion::default_deleter> AssertError::creator(
    mion::basic_istream<char, mion::char_traits<char>>& is, mion::allocator& alloc) {
  const std::uint32_t word = read_int(is);
  if (word != mion::EXCEPTION_END_MARK) {
    mion::runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_MEM_ERROR());
    e << mion::message_argument<std::uint32_t>("CURRENT", word)
      << mion::message_argument<std::uint32_t>("EXPECT", mion::EXCEPTION_END_MARK);
    mion::tThrow(e);
  }
  mion::auto_ptr<mion::exception, mion::default_deleter> result;
  new (mion::auto_ptr_mem_ref(result), alloc, sizeof(AssertError)) AssertError();
  return result;
}

namespace {
const AssertError::type_registrator s_registerAssertError;
}  // namespace

}  // namespace Diagnose
