// Lets this library's output reach a standard-library output stream: text is
// collected in an array inside the object and handed on at every sync.
#pragma once

#include <ostream>

#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class buffered_ostream_wrapper : public basic_ostream<char, char_traits<char>> {
 public:
  class buffer : public basic_streambuf<char, char_traits<char>> {
   public:
    static constexpr long capacity = 256;

    explicit buffer(std::ostream& target) noexcept : m_target(target) { setp(m_array, m_array + capacity); }
    ~buffer() override { sync(); }

   protected:
    // Hands on everything written, zero characters included; a failing
    // target is reported, never taken for success.
    int sync() override {
      const long n = pptr() - pbase();
      *pptr() = '\0';
      setp(m_array, m_array + capacity);
      if (n > 0) m_target.write(m_array, n);
      return m_target.good() ? 0 : -1;
    }
    int_type overflow(int_type c) override {
      if (sync() != 0) return traits_type::eof();
      if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
      m_target.put(traits_type::to_char_type(c));
      return m_target.good() ? c : traits_type::eof();
    }

   private:
    std::ostream& m_target;
    char m_array[capacity + 1];  // one more for the terminating zero
  };

  explicit buffered_ostream_wrapper(std::ostream& target)
      : basic_ios<char, char_traits<char>>(), basic_ostream<char, char_traits<char>>(), m_buf(target) {
    init(&m_buf, 0);
  }
  ~buffered_ostream_wrapper() override = default;

  buffer* rdbuf() noexcept { return &m_buf; }

 private:
  buffer m_buf;
};

}  // namespace mion
