/*
 * Compiles the members of the narrow and wide streams and defines the inserters that must convert
 * a value before writing it. Wide text reaches a narrow stream as UTF-8, one 16-bit unit at a
 * time, while a string concatenation is first built into a string and then takes that string's own
 * inserter.
 */
#include "mio/base/impl/ostream.hpp"

#include "mio/base/impl/error_code.hpp"

namespace mion {

template class basic_ostream<char, char_traits<char>>;
template class basic_ostream<wchar_t, char_traits<wchar_t>>;

namespace {

const char upperHex[] = "0123456789ABCDEF";

// One UTF-16 unit as UTF-8; a high surrogate cannot stand alone and is written as "@HH LL@".
void putUnit(ostream& os, unsigned unit) {
  char bytes[3];
  if (unit < 0x80) {
    bytes[0] = static_cast<char>(unit);
    os.write(bytes, 1);
  } else if (unit < 0x800) {
    // Two bytes carry 11 bits: 0xE9 gives C3 A9.
    bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
    bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
    os.write(bytes, 2);
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    // The unit 0xD83D comes out as "@D8 3D@".
    os << '@' << upperHex[(unit >> 12) & 0xF] << upperHex[(unit >> 8) & 0xF] << ' ' << upperHex[(unit >> 4) & 0xF]
       << upperHex[unit & 0xF] << '@';
  } else {
    // Three bytes carry all 16 bits: 0x20AC gives E2 82 AC.
    bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
    bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
    os.write(bytes, 3);
  }
}

}  // namespace

ostream& operator<<(ostream& os, const wstring& s) {
  // The mask keeps putUnit within the 16 bits its widest form can hold.
  for (wchar_t c : s) putUnit(os, static_cast<unsigned>(c) & 0xFFFF);
  return os;
}

ostream& operator<<(ostream& os, const impl::StringAdd<char, char_traits<char>>& s) {
  string text(s, impl::StringAddAllocator::get_allocator());
  return os << text;
}

ostream& operator<<(ostream& os, const impl::StringAdd<wchar_t, char_traits<wchar_t>>& s) {
  wstring text(s, impl::StringAddAllocator::get_allocator());
  return os << text;
}

ostream& operator<<(ostream& os, const error_code& ec) { return os << ec.message() << ':' << ec.value(); }

}  // namespace mion
