/*
 * Provides the error categories, the comparison of codes with conditions, and the registry of
 * error definitions. Categories are singletons compared by address, so their names serve for
 * display alone. Each definition adds itself to the front of a lock-free linked list when
 * constructed, and the text lookup walks that list by number.
 */
#include "mio/base/impl/error_code.hpp"

#include "mio/base/impl/mio_error_codes.hpp"

namespace mion {

namespace {

class GenericErrorCategory : public error_category {
 public:
  const char* name() const noexcept override { return "generic"; }
};

class IostreamErrorCategory : public error_category {
 public:
  const char* name() const noexcept override { return "iostream"; }
};

// Shares the generic base, yet remains a separate category because comparisons use the address of
// the instance.
class SystemErrorCategory : public GenericErrorCategory {
 public:
  const char* name() const noexcept override { return "system"; }
};

}  // namespace

// Never destroyed: error codes may be used from other objects' destructors at
// exit, and made on first use so that load-time callers in other files find them.
const error_category& generic_category() noexcept {
  static const GenericErrorCategory* instance = new GenericErrorCategory;
  return *instance;
}
const error_category& iostream_category() noexcept {
  static const IostreamErrorCategory* instance = new IostreamErrorCategory;
  return *instance;
}
const error_category& system_category() noexcept {
  static const SystemErrorCategory* instance = new SystemErrorCategory;
  return *instance;
}

namespace {
// The three singletons exist once the library has loaded.
[[maybe_unused]] const bool categoriesMade = (generic_category(), iostream_category(), system_category(), true);
}  // namespace

error_condition error_category::default_error_condition(int value) const noexcept {
  return error_condition(value, *this);
}

// Holds when this category maps the value to exactly the given condition: same number and same
// category object.
bool error_category::equivalent(int value, const error_condition& cond) const noexcept {
  error_condition d = default_error_condition(value);
  return d.value() == cond.value() && &d.category() == &cond.category();
}

bool error_category::equivalent(const error_code& code, int value) const noexcept {
  return &code.category() == this && code.value() == value;
}

error_condition::error_condition() noexcept : value_(0), category_(&generic_category()) {}

void error_condition::clear() noexcept {
  value_ = 0;
  category_ = &generic_category();
}

// Copies the registered "no error" definition, so a default code carries its number and text.
error_code::error_code() noexcept : error_code(mio__ERR_MIO_NO_ERROR()) {}

// A code built from a number and category has no template of its own, so the category name serves
// as its message.
error_code::error_code(int value, const error_category& cat) noexcept
    : number_(value), message_(cat.name()), category_(&cat) {}

void error_code::assign(int value, const error_category& cat) noexcept {
  number_ = value;
  message_ = cat.name();
  category_ = &cat;
}

void error_code::clear() noexcept { *this = error_code(); }

error_condition error_code::default_error_condition() const noexcept {
  return category_->default_error_condition(number_);
}

// The newest definition comes first in the list, so it wins if two share a number.
const char* error_code::error_no_to_text(int number) noexcept {
  for (const impl::ErrorCodeImpl* d = impl::ErrorCodeImpl::first(); d != nullptr; d = d->next()) {
    if (d->value() == number) return d->message();
  }
  return "Unknown";
}

namespace impl {

std::atomic<ErrorCodeImpl*> ErrorCodeImpl::first_{nullptr};

ErrorCodeImpl::ErrorCodeImpl(int number, const char* message, const char* name) noexcept
    : error_code(number, message, generic_category()), name_(name), next_(nullptr) {
  register_error(*this);
}

ErrorCodeImpl* ErrorCodeImpl::register_error(ErrorCodeImpl& def) noexcept {
  ErrorCodeImpl* head = first_.load(std::memory_order_acquire);
  do {
    // A failed exchange reloads head, so this link is rewritten on each attempt. The release on
    // success pairs with the acquire load in first(), letting readers see a complete entry.
    def.next_ = head;  // written before the definition becomes visible
  } while (!first_.compare_exchange_weak(head, &def, std::memory_order_release, std::memory_order_acquire));
  return head;
}

}  // namespace impl
}  // namespace mion
