// Exception text: message expansion into streams, the long form of print()
// and the short form of what(allocator&).
#include <cstring>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_node.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"

namespace mion {

// ---------------- msg_write_stream ----------------

msg_write_stream::msg_write_stream(ostream& os) : os_(os), savedMask_(os.exceptions()), spanned_(false) {
  // The mask goes to 0 before the state is cleared, so errors during expansion show up as a false
  // result instead of an exception. Old error bits are dropped so that the message can still be
  // written; a stream without a buffer stays as it is.
  os.set_exceptions_(0);
  if (os.rdbuf() != nullptr) os.clear();
}

// Combines the masks, so a bit that was set during the expansion survives beside the saved ones.
msg_write_stream::~msg_write_stream() { os_.set_exceptions_(os_.exceptions() | savedMask_); }

bool msg_write_stream::write(const char* data, unsigned long length) {
  if (!os_.good()) return false;
  os_.write(data, static_cast<streamsize>(length));
  return os_.good();
}

// Appends one name and value after the text: VAL with "42" gives "; $VAL$=42". A value containing
// a line break gets lines of its own, and without a name the value follows ". ". Trailing blanks
// and line ends are cut from what is written.
bool msg_write_stream::remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) {
  unsigned trimmed = valueLength;
  while (trimmed > 0 && (value[trimmed - 1] == '\n' || value[trimmed - 1] == '\r' || value[trimmed - 1] == ' '))
    --trimmed;
  // Looks at the untrimmed value, so a line break at the very end counts too: MSG with "ok\n" is
  // written as "\n$MSG$=\nok\n".
  bool spans = std::memchr(value, '\n', valueLength) != nullptr;
  bool ok;
  if (nameLength > 0) {
    if (spans)
      ok = write("\n$", 2) && write(name, nameLength) && write("$=\n", 3);
    else
      ok = (spanned_ ? write("$", 1) : write("; $", 3)) && write(name, nameLength) && write("$=", 2);
  } else {
    ok = spans ? write("\n", 1) : write(". ", 2);
  }
  ok = ok && write(value, trimmed);
  if (ok && spans) ok = write("\n", 1);
  // Tells the next call that the output already stands at the start of a line, so it leaves out
  // the "; " separator.
  spanned_ = spans;
  return ok;
}

ostream& message_node::expand(ostream& os) const {
  msg_write_stream out(os);
  expand(out);
  return os;
}

// A structured message wins over plain text. With neither, nothing is written.
ostream& exception_node::expand(ostream& os) const {
  if (has_message) return message.expand(os);
  if (plain_text != nullptr) {
    msg_write_stream out(os);
    out.write(plain_text, std::strlen(plain_text));
  }
  return os;
}

// ---------------- printing ----------------

namespace {

// Indexed by the low two bits of a message's status. Entry 0 is not printed, because print_ skips
// status values whose low bits are 0. Status 6 picks entry 2 and still shows the full code 6.
const char* const EXP_BAD_ALLOC_MSG[] = {"Bad allocation in exception object", "Bad allocation in exception parameter",
                                         "Bad allocation in exception callback trace",
                                         "Bad allocation in exception message"};

struct LongPrefix {
  // The width applies to the next insertion, the index, and lines up numbers of up to three
  // digits. The message text then starts on a new line, indented by four blanks.
  static void print(ostream& os, message_iterator e, int index) {
    os << "exception";
    os.width(3);
    os << index << ": no." << e.error_no() << "  (";
    faultprot_cstring(e.file()).print(os);
    os << ":" << e.line() << ")";
    os.put('\n');
    os.write("    ", 4);
  }
};

struct ShortPrefix {
  static void print(ostream& os, message_iterator e, int) { os << "exception " << e.error_no() << ": "; }
};

// Puts the stream's formatting back, also when printing raises.
class FormatRestore {
 public:
  // Reads the old mask in the initialiser list, before the body sets it to 0.
  explicit FormatRestore(ostream& os)
      : os_(os),
        fill_(os.fill()),
        precision_(os.precision()),
        width_(os.width()),
        flags_(os.flags()),
        mask_(os.exceptions()) {
    os.exceptions(0);
  }
  ~FormatRestore() {
    os_.fill(fill_);
    os_.width(width_);
    os_.precision(precision_);
    os_.flags(flags_);
    os_.set_exceptions_(mask_);
  }

 private:
  ostream& os_;
  char fill_;
  long precision_;
  long width_;
  impl::IosFmtflags flags_;
  impl::IosIostate mask_;
};

template <class Prefix>
void print_(const exception& e, ostream& os) {
  if (!e.has_chain()) {
    os << e.what() << endl;
    os.flush();
    return;
  }
  exception current(e.chain());  // a handle of its own for the duration
  // Reached just when there is a chain; an exception without one returns above unmarked.
  e.mark_processed();
  {
    // The inner block puts the format and the mask back before the final flush.
    FormatRestore restore(os);
    int index = 1;
    // The outer loop walks the chained exceptions and the inner one the messages of each. Messages
    // of the same exception therefore share one index.
    while (current.has_chain()) {
      for (message_iterator it = current.begin(); it != exception::end(); ++it) {
        Prefix::print(os, it, index);
        it->expand(os);
        int status = it.status();
        if ((status & 3) != 0) os << "; \"" << EXP_BAD_ALLOC_MSG[status & 3] << "\" (code:" << status << ")";
        os << endl;
      }
      current = current.get_next();
      ++index;
    }
  }
  os.flush();
}

}  // namespace

// A callback replaces the default output completely. It can call print_default to get the normal
// text; calling print would lead back into the callback.
void exception::print(ostream& os) const {
  if (callback_ != nullptr) {
    callback_(*this, os);
    mark_processed();
    return;
  }
  print_default(os);
}

void exception::print_default(ostream& os) const { print_<LongPrefix>(*this, os); }

// Also marks a chained exception as processed, because it goes through print_.
basic_string<char, char_traits<char>> exception::what(allocator& a) const {
  ostringstream os(a);
  print_<ShortPrefix>(*this, os);
  return os.str(a);
}

ostream& operator<<(ostream& os, const exception& e) {
  e.print(os);
  return os;
}

}  // namespace mion

#include "mio/base/impl/buffer_stream.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace mion {

// Turns the inner exception into text for an argument of the outer one. It is marked here as well,
// since print_ does not mark an exception without a chain.
exception& operator<<(exception& e, const message_argument<exception>& a) {
  buffer_stream<2048> text;
  a.value.print(text.stream());
  a.value.mark_processed();
  e.define_argument(a.name, text.c_str(), a.replace);
  return e;
}

}  // namespace mion
