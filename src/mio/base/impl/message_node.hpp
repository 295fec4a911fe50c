// Storage of an error's message: the template text and its list of named,
// already rendered arguments; expansion of `$name$` placeholders.
#pragma once

#include <cstdint>

#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class allocator;

// One named argument; record and value are one allocation.
class msg_parameter {
 public:
  // Output interface of expansion; a false answer stops the expansion.
  class out_ifc {
   public:
    virtual ~out_ifc() = default;
    virtual bool write(const char* data, unsigned long length) = 0;
    virtual bool remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) = 0;
  };

  // Allocates and fills one argument (value copied; null value: empty). Null on failure.
  static msg_parameter* create(allocator& a, const char* name, const char* value, bool replace) noexcept;
  void init(const char* name, const char* value, unsigned long length, bool replace) noexcept;
  // Frees a whole list.
  static void destroy(msg_parameter* list, allocator& a) noexcept;
  // Value of the first argument of the list with that name, or null.
  const char* get_value_by_name(const char* name) const noexcept;
  // Expands a template over the list; reorders the list in place (consumed arguments first).
  static void expand(const char* text, unsigned long length, out_ifc& out, msg_parameter** first,
                     msg_parameter** last) noexcept;

  msg_parameter* next() const noexcept { return next_; }
  const char* name() const noexcept { return name_; }
  unsigned name_length() const noexcept { return nameLength_; }
  const char* value() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  unsigned value_length() const noexcept { return valueLength_; }
  bool is_replace() const noexcept { return replace_; }

 private:
  friend class message_node;
  char* value_() noexcept { return reinterpret_cast<char*>(this + 1); }

  msg_parameter* next_;
  const char* name_;
  std::uint32_t nameLength_;
  std::uint32_t valueLength_;
  bool replace_;
};

// Writes into a fixed buffer; a piece that does not fit whole is dropped.
class msg_byte_stream : public msg_parameter::out_ifc {
 public:
  msg_byte_stream(char* buffer, unsigned long size) noexcept : start_(buffer), end_(buffer + size), pos_(buffer) {}
  ~msg_byte_stream() override;
  bool write(const char* data, unsigned long length) override;
  bool remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) override;
  unsigned long count() const noexcept { return static_cast<unsigned long>(pos_ - start_); }

 private:
  char* start_;
  char* end_;
  char* pos_;
};

// Writes into an output stream for printing; the stream's exception mask is
// off while it lives, and arguments whose values span lines get lines of their own.
class msg_write_stream : public msg_parameter::out_ifc {
 public:
  explicit msg_write_stream(basic_ostream<char, char_traits<char>>& os);
  ~msg_write_stream() override;
  bool write(const char* data, unsigned long length) override;
  bool remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) override;

 private:
  basic_ostream<char, char_traits<char>>& os_;
  std::uint32_t savedMask_;
  bool spanned_;
};

// The message of one error: argument list and the template stored inline behind it.
class message_node {
 public:
  // Bytes needed for a node with a template of the given length (terminator included).
  static unsigned long size_for(unsigned long length) noexcept { return sizeof(message_node) + length + 1; }
  // Copies the text (blanks when null) and empties the argument list.
  void init(const char* text, unsigned long length) noexcept;
  bool new_param(allocator& a, const char* name, const char* value, bool replace) noexcept;
  const char* get_param_value_by_name(const char* name) const noexcept;
  void expand(msg_parameter::out_ifc& out) const noexcept;
  // Expands into a buffer (always terminated); answers the characters stored.
  unsigned long expand(char* buffer, unsigned long size) const noexcept;
  basic_ostream<char, char_traits<char>>& expand(basic_ostream<char, char_traits<char>>& os) const;
  void destroy_params(allocator& a) noexcept;

  const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  unsigned long length() const noexcept { return length_; }
  msg_parameter* first_param() const noexcept { return first_; }

 private:
  mutable msg_parameter* first_;
  mutable msg_parameter* last_;
  std::uint64_t length_;
};

// A stand-alone list of messages, the most recent first, each with its own arguments; every
// message and argument lives on the list's allocator until the list is destroyed.
class message_list {
 public:
  // One message: the link, then the node with its template inline behind it.
  struct message {
    message* next;
    message_node node;
  };

  explicit message_list(allocator& a) noexcept : allocator_(a), newest_(nullptr) {}
  ~message_list();
  message_list(const message_list&) = delete;
  message_list& operator=(const message_list&) = delete;

  // Puts a copy of the text in front; a null or empty text is ignored. Raises mion::bad_alloc.
  void new_message(const char* text);
  // Appends an argument to the most recent message. Raises mion::null_pointer without any
  // message, mion::bad_alloc when out of memory. A null name is ignored.
  void new_param(const char* name, const char* value, bool replace);
  // The most recent message (its `next` leads to the older ones), or null.
  const message* most_recent() const noexcept { return newest_; }

 private:
  allocator& allocator_;
  message* newest_;
};

}  // namespace mion
