// Error definitions: {number, message template, category, symbolic name},
// each built by its own definition function on first call and then kept in
// one process-wide registry list.
//
// Defining an error (in the component's source file):
//   MION_DEFINE_ERROR(Network, ERR_NETWORK_HOSTNAME_LOOKUP_ERROR, 89001,
//                     "Host name $host$ could not be resolved")
// declares nothing else; put MION_DECLARE_ERROR(Network, ERR_...) in a header.
// Both expand to `const mion::error_code& Network__ERR_NETWORK_...()`.
#pragma once

#include <atomic>

#include "mio/base/impl/refcounted.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class error_category;
class error_condition;

class error_code {
 public:
  // Number 0 with the text of ERR_MIO_NO_ERROR, generic category.
  error_code() noexcept;
  error_code(int value, const error_category& cat) noexcept;

  void assign(int value, const error_category& cat) noexcept;
  void clear() noexcept;
  bool is_valid() const noexcept { return number_ != 0; }
  error_condition default_error_condition() const noexcept;

  int value() const noexcept { return number_; }
  const char* message() const noexcept { return message_; }
  const error_category& category() const noexcept { return *category_; }

  // The template of the registered definition with this number, or "Unknown".
  static const char* error_no_to_text(int number) noexcept;

 protected:
  error_code(int value, const char* message, const error_category& cat) noexcept
      : number_(value), message_(message), category_(&cat) {}

 private:
  int number_;
  const char* message_;
  const error_category* category_;
};

class error_condition {
 public:
  error_condition() noexcept;
  error_condition(int value, const error_category& cat) noexcept : value_(value), category_(&cat) {}
  void clear() noexcept;
  bool is_valid() const noexcept { return value_ != 0; }
  int value() const noexcept { return value_; }
  const error_category& category() const noexcept { return *category_; }

 private:
  int value_;
  const error_category* category_;
};

class error_category : public non_copyable {
 public:
  virtual ~error_category() = default;
  virtual const char* name() const noexcept = 0;
  virtual error_condition default_error_condition(int value) const noexcept;
  virtual bool equivalent(int value, const error_condition& cond) const noexcept;
  virtual bool equivalent(const error_code& code, int value) const noexcept;

  bool operator==(const error_category& o) const noexcept { return this == &o; }
  bool operator!=(const error_category& o) const noexcept { return this != &o; }

 protected:
  error_category() = default;
};

const error_category& generic_category() noexcept;
const error_category& iostream_category() noexcept;
const error_category& system_category() noexcept;

namespace impl {

class ErrorCodeImpl : public error_code {
 public:
  // Builds the definition (generic category) and pushes it onto the registry.
  ErrorCodeImpl(int number, const char* message, const char* name) noexcept;
  ErrorCodeImpl(const ErrorCodeImpl&) = delete;
  ErrorCodeImpl& operator=(const ErrorCodeImpl&) = delete;

  const char* name() const noexcept { return name_; }
  const ErrorCodeImpl* next() const noexcept { return next_; }

  // Makes def the new head; returns the previous head.
  static ErrorCodeImpl* register_error(ErrorCodeImpl& def) noexcept;
  // Head of the registry (newest first), null before the first definition.
  static const ErrorCodeImpl* first() noexcept { return first_.load(std::memory_order_acquire); }

 private:
  const char* name_;
  ErrorCodeImpl* next_;
  static std::atomic<ErrorCodeImpl*> first_;
};

}  // namespace impl
}  // namespace mion

#define MION_DECLARE_ERROR(component, NAME) const ::mion::error_code& component##__##NAME()

// Function-local static: built on first call (thread-safe), never at load time.
#define MION_DEFINE_ERROR(component, NAME, number, text)                           \
  const ::mion::error_code& component##__##NAME() {                                \
    static const ::mion::impl::ErrorCodeImpl definition_((number), (text), #NAME); \
    return definition_;                                                            \
  }
