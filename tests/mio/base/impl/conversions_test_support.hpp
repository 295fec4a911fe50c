// Runs code that must raise a mion exception of a given class and answers
// the expanded message of its first error ("<none>" when nothing was raised).
#pragma once

#include <string>

#include "mio/base/impl/exception_classes.hpp"

namespace convtest {

struct Raised {
  bool raised = false;
  int number = 0;
  std::string message;
};

template <class E, class F>
Raised raise(F&& f) {
  Raised r;
  try {
    f();
  } catch (const E& e) {
    r.raised = true;
    r.number = e.error_no();
    char buf[512] = {};
    mion::message_iterator it = e.begin();
    if (it != mion::exception::end()) it.expand(buf, sizeof buf);
    r.message = buf;
    e.mark_processed();
  }
  return r;
}

}  // namespace convtest
