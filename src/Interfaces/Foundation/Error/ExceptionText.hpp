#pragma once
// The text of a runtime error as the connectivity library hands it to users
// inside its own messages: the error's template with its arguments filled in,
// in plain words. The runtime's own rendering (argument markers, the details
// it appends for its trace: an allocator's name and class) stays in traces.

#include "mio/base/impl/exception.hpp"

namespace VELQOR {

// Writes the error's text into buffer, always terminated, cut at a
// character's start when it does not fit; answers the bytes written. A
// placeholder without its argument and the arguments the template does not
// name are left out; an allocation failure names the bytes it asked for.
unsigned long plainErrorText(const mion::message_iterator& error, char* buffer, unsigned long size) noexcept;

// The same for the first error of the exception; empty without one.
unsigned long plainErrorText(const mion::exception& exception, char* buffer, unsigned long size) noexcept;

}  // namespace VELQOR
