#include "BasisClient/Diagnose/AssertError.hpp"

#include <cstring>

#include "BasisClient/Diagnose/Crash.hpp"

namespace Diagnose {

namespace {
thread_local AssertError::Handler t_handler = nullptr;
}  // namespace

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

AssertError::AssertError(const char* file, int line, const char* message, const char* condition,
                         const void* caller) noexcept
    : mion::logic_error(file, line, mio__ERR_MIO_ASSERT_ERROR().value(), message, caller) {
  attachCondition_(condition);
}

AssertError::AssertError(const char* file, int line, const mion::error_code& definition, const void* caller) noexcept
    : mion::logic_error(file, line, definition, caller) {}

void AssertError::do_throw() {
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

}  // namespace Diagnose
