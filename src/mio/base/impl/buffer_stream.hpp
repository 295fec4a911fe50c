// Output stream over a fixed array that truncates silently and stays
// zero-terminated: one character of the array is kept for the zero.
#pragma once

#include "mio/base/impl/integral_constant.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

template <unsigned long N, class Tag = integral_constant<bool, false>>
class buffer_stream : private basic_streambuf<char, char_traits<char>> {
  using buffer_base = basic_streambuf<char, char_traits<char>>;

 public:
  buffer_stream() : m_array(m_local), m_size(N), m_os(this, 0) { setp(m_local, m_local + (N > 0 ? N - 1 : 0)); }
  buffer_stream(char* buffer, unsigned long size) : m_array(buffer), m_size(size), m_os(this, 0) {
    setp(buffer, buffer + (size > 0 ? size - 1 : 0));
  }
  ~buffer_stream() override { terminate_(); }
  buffer_stream(const buffer_stream&) = delete;
  buffer_stream& operator=(const buffer_stream&) = delete;

  ostream& stream() noexcept { return m_os; }
  operator ostream&() noexcept { return m_os; }  // NOLINT: used wherever a stream is expected
  template <class T>
  ostream& operator<<(const T& v) {
    return m_os << v;
  }

  // The text so far, terminated.
  const char* c_str() {
    terminate_();
    return m_array;
  }
  unsigned long length() const noexcept { return static_cast<unsigned long>(pptr() - pbase()); }

 protected:
  int_type overflow(int_type c) override {
    if (m_os.set_badbit()) ios_base::throwIOSFailure(__FILE__, __LINE__, "buffer_stream::overflow");
    return c == traits_type::eof() ? 0 : c;
  }
  int sync() override {
    terminate_();
    return 0;
  }

 private:
  void terminate_() noexcept {
    if (m_size > 0) *pptr() = '\0';
  }

  char* m_array;
  unsigned long m_size;
  ostream m_os;
  char m_local[N > 0 ? N : 1];
};

}  // namespace mion
