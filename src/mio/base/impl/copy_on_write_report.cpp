// Side-by-side report of a buffer whose bytes changed under a shared reader.
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace mion {
namespace impl {

namespace {

constexpr unsigned long LIMIT = 255;  // characters per text

class SideBySide {
 public:
  // Adds one byte pair; false when the report is full.
  bool add(unsigned char e, unsigned char c) {
    if (e == 0 && c == 0) return true;
    if (e == c) {
      if (pos_ >= 12 && !differenceSeen_) return true;  // common prefix shown up to column 11
      unsigned long last;
      if (!hex_ && c < 0x80) {
        put(pos_, static_cast<char>(c), static_cast<char>(c));
        last = pos_;
      } else {
        if (!hexPair(e, c, true)) return false;
        last = pos_ + 1;
      }
      if (differenceSeen_ || last < 11) {
        pos_ = last + 1;
      } else if (last > 251) {
        put(last + 1, '.', '.');
        pos_ = last + 2;
        return false;
      } else {
        for (unsigned long k = 1; k <= 3; ++k) put(last + k, '.', '.');
        pos_ = last + 4;
      }
    } else {
      if (!hex_ && e < 0x80 && c < 0x80) {
        put(pos_, e == 0 ? ' ' : static_cast<char>(e), c == 0 ? ' ' : static_cast<char>(c));
        pos_ += 1;
      } else {
        if (!hexPair(e, c, false)) return false;
        pos_ += 2;
      }
      differenceSeen_ = true;
    }
    return pos_ < LIMIT;
  }
  void finish() {
    expect_[pos_] = '\0';
    current_[pos_] = '\0';
  }
  const char* expect() const { return expect_; }
  const char* current() const { return current_; }

 private:
  void put(unsigned long at, char e, char c) {
    expect_[at] = e;
    current_[at] = c;
  }
  // Writes the pair's digits at pos_ (after the marker on first use); false ends the report.
  bool hexPair(unsigned char e, unsigned char c, bool equal) {
    static const char digits[] = "0123456789ABCDEF";
    if (!hex_) {
      if (pos_ >= 252) {  // no room for the marker
        put(pos_, '!', equal ? '!' : '?');
        pos_ += 1;
        return false;
      }
      put(pos_, '@', '@');
      put(pos_ + 1, 'x', 'x');
      pos_ += 2;
      hex_ = true;
    }
    put(pos_, digits[e >> 4], digits[c >> 4]);
    if (pos_ > 253) {
      pos_ += 1;
      return false;
    }
    put(pos_ + 1, digits[e & 0xF], digits[c & 0xF]);
    return true;
  }

  char expect_[LIMIT + 4] = {};
  char current_[LIMIT + 4] = {};
  unsigned long pos_ = 0;
  bool differenceSeen_ = false;
  bool hex_ = false;
};

}  // namespace

void reportCopyOnWriteProblem(const char* expected, const char* current, unsigned long length) {
  SideBySide report;
  for (unsigned long i = 0; i < length; ++i) {
    if (!report.add(static_cast<unsigned char>(expected[i]), static_cast<unsigned char>(current[i]))) break;
  }
  report.finish();
  exception e(__FILE__, __LINE__, mio__ERR_MIO_MEM_ERROR());
  e << msgarg_text("CURRENT", report.current()) << msgarg_text("EXPECT", report.expect());
  mion_extern::import::unhandled_exception(e);
}

}  // namespace impl
}  // namespace mion
