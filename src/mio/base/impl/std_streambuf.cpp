/*
 * Connects stream buffers to the process's standard input and output with plain read and write
 * calls, repeating a call that a signal interrupted. Output gathers in m_array until it is full or
 * synced; out_lines_() then writes the finished lines, each led by the prefix from
 * getStandardPrefix() if there is one. m_atLineStart lasts across calls, so a line written in
 * pieces gets its prefix once. Input refills the same array through underflow(). The three streams
 * are created on first request.
 */
#include "mio/base/impl/std_streambuf.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>

#include "mio/base/impl/host_hooks.hpp"

namespace mion {

std_streambuf::std_streambuf(StreamName name)
    : m_name(name),
      m_mode(name == input ? ios_base::in : ios_base::out),
      m_small(name == error),
      m_atLineStart(true),
      m_prefix(true),
      m_array() {
  if (name == input) {
    setg(m_array, m_array, m_array);
  } else {
    // The error stream gets an area of 2 characters, so the third one already forces a write.
    setp(m_array, m_array + (m_small ? 2 : sizeof m_array));
  }
}

std_streambuf::~std_streambuf() = default;

// Loops because write may take only part: if 4 of 10 bytes go out, p advances by 4 and 6 remain.
// False means some of the bytes may still have been written.
bool std_streambuf::write_(const char* p, long n) {
  while (n > 0) {
    ssize_t r = ::write(descriptor_(), p, static_cast<std::size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= r;
  }
  return true;
}

bool std_streambuf::checkPrefix_() {
  if (m_atLineStart) {
    char buf[129];
    const char* prefix = getStandardPrefix(buf, 127);
    if (prefix != nullptr) {
      char line[130];
      // The length is capped at 128, so prefix and tab take at most 129 of the 130 bytes in line.
      std::size_t len = strnlen(prefix, 128);
      std::memcpy(line, prefix, len);
      line[len] = '\t';
      if (!write_(line, static_cast<long>(len + 1))) return false;
    }
    // Reached only after a successful write or without a prefix, so a failed prefix is tried again
    // next time.
    m_atLineStart = false;
  }
  return true;
}

// Returns the first character not yet written, or null when a write fails. The written lines stay
// in the area, so the caller must move or reset it.
char* std_streambuf::out_lines_() {
  char* start = pbase();
  char* p = start;
  char* end = pptr();
  while (p < end) {
    if (*p == '\0') {
      // A zero discards the pending part of the line together with itself.
      std::memmove(start, p + 1, static_cast<std::size_t>(end - p - 1));
      // With "ab", a zero and "cd" pending, "cd" moves to start and end drops by 3, from 5 to 2; p
      // goes back to start to scan the moved bytes.
      end -= p + 1 - start;
      p = start;
      setp(pbase(), epptr());
      pbump_(end - pbase());
      continue;
    }
    if (*p == '\n') {
      if (!checkPrefix_()) return nullptr;
      if (!write_(start, p + 1 - start)) return nullptr;
      m_atLineStart = true;
      start = p + 1;
    }
    ++p;
  }
  return start;
}

std_streambuf::int_type std_streambuf::overflow(int_type c) {
  if (m_mode != ios_base::out) return traits_type::eof();
  if (c == traits_type::eof()) return 0;
  if (pptr() < epptr()) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  char* keepFrom = pbase();
  char* end = pptr();
  if (m_prefix) {
    char* rest = out_lines_();
    if (rest == nullptr) return traits_type::eof();
    // Read again, because out_lines_() shortens the text when it meets a zero.
    end = pptr();
    // No finished line was found, so the whole area goes out as a piece of a line to make room.
    if (rest == pbase()) {
      if (!checkPrefix_() || !write_(pbase(), end - pbase())) return traits_type::eof();
      keepFrom = end;
    } else {
      keepFrom = rest;
    }
  } else {
    if (!write_(pbase(), end - pbase())) return traits_type::eof();
    keepFrom = end;
  }
  long kept = end - keepFrom;
  // The unfinished line moves to the front; source and target can overlap, hence memmove.
  if (kept > 0) std::memmove(m_array, keepFrom, static_cast<std::size_t>(kept));
  setp(m_array, m_array + (m_small ? 2 : sizeof m_array));
  pbump_(kept);
  if (pptr() < epptr()) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  } else {
    // The small area stays full of an unwritten line: hand the character on directly.
    char ch = traits_type::to_char_type(c);
    if (!write_(pbase(), kept) || !write_(&ch, 1)) return traits_type::eof();
    setp(m_array, m_array + (m_small ? 2 : sizeof m_array));
  }
  return c;
}

int std_streambuf::sync() {
  if (m_mode != ios_base::out || pptr() == pbase()) return 0;
  char* rest = pbase();
  if (m_prefix) {
    rest = out_lines_();
    if (rest == nullptr) return -1;
    // Unlike overflow(), a sync also writes the unfinished line; what follows continues it without
    // a second prefix.
    if (rest < pptr()) {
      if (!checkPrefix_() || !write_(rest, pptr() - rest)) return -1;
    }
  } else if (!write_(pbase(), pptr() - pbase())) {
    return -1;
  }
  setp(m_array, m_array + (m_small ? 2 : sizeof m_array));
  return 0;
}

std_streambuf::int_type std_streambuf::underflow() {
  if (m_mode != ios_base::in) return traits_type::eof();
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  return underflow_impl(m_array, sizeof m_array);
}

std_streambuf::int_type std_streambuf::underflow_impl(char* buffer, unsigned long size) {
  ssize_t r;
  do {
    r = ::read(0, buffer, size);
  } while (r < 0 && errno == EINTR);
  // End of input and a read error both come back as eof.
  if (r <= 0) return traits_type::eof();
  setg(buffer, buffer, buffer + r);
  return traits_type::to_int_type(*buffer);
}

streamsize std_streambuf::showmanyc() {
  if (m_mode != ios_base::in) return -1;
  // An empty get area is refilled first, so this call can block waiting for input.
  if (gptr() == egptr() && underflow() == traits_type::eof()) return -1;
  return egptr() - gptr();
}

// Accounts for n characters placed in the array directly: readable from its start for input,
// pending after pptr() for output. Nothing is checked, so n must fit the area.
void std_streambuf::sync_(long n) {
  if (m_mode == ios_base::in)
    setg(m_array, m_array, m_array + n);
  else
    pbump_(n);
}

namespace {

template <class S>
struct StandardStream {
  // Declared before stream, whose constructor receives its address.
  std_streambuf buffer;
  S stream;
  explicit StandardStream(std_streambuf::StreamName n) : buffer(n), stream(&buffer, 0) {}
};

}  // namespace

// Never destroyed: the streams stay usable in exit handlers.
istream& getStandardInput() {
  // The local static is initialised once, even when several threads make the first call together.
  static StandardStream<istream>* s = new StandardStream<istream>(std_streambuf::input);
  return s->stream;
}

ostream& getStandardOutput() {
  static StandardStream<ostream>* s = new StandardStream<ostream>(std_streambuf::output);
  return s->stream;
}

ostream& getStandardError() {
  static StandardStream<ostream>* s = new StandardStream<ostream>(std_streambuf::error);
  return s->stream;
}

}  // namespace mion
