// Buffers of the process's standard input, output and error (descriptors 0,
// 1, 2), with an optional line prefix supplied by the host; and the library's
// standard stream objects, made on first use.
#pragma once

#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class std_streambuf : public basic_streambuf<char, char_traits<char>> {
 public:
  enum StreamName { input = 0, output = 1, error = 2 };

  explicit std_streambuf(StreamName name);
  ~std_streambuf() override;

 protected:
  int sync() override;
  streamsize showmanyc() override;
  int_type underflow() override;
  int_type overflow(int_type c) override;
  virtual int_type underflow_impl(char* buffer, unsigned long size);

  // Writes [p, p + n) to the descriptor; false on a failure or a write of 0 bytes.
  virtual bool write_(const char* p, long n);
  bool checkPrefix_();
  // Writes the complete lines of the put area; the unwritten rest, or null on a failure.
  char* out_lines_();
  void sync_(long n);

 private:
  int descriptor_() const noexcept { return m_name == input ? 0 : m_name == output ? 1 : 2; }

  StreamName m_name;
  impl::IosOpenmode m_mode;
  bool m_small;
  bool m_atLineStart;
  bool m_prefix;
  char m_array[1024];
};

istream& getStandardInput();
ostream& getStandardOutput();
ostream& getStandardError();

}  // namespace mion
