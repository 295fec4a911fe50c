// Registry of serialisable exception classes: 16-bit type id -> creator.
#pragma once

#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class allocator;
class exception;

using exception_creator = auto_ptr<exception, default_deleter> (*)(basic_istream<char, char_traits<char>>&, allocator&);

// Stores the creator under id; the same creator again does nothing; another
// creator for an occupied id stops the process.
void register_exception_type(unsigned short id, exception_creator creator) noexcept;
// The creator registered under id, or null.
exception_creator exception_by_type(unsigned short id) noexcept;

// Word format of a serialised exception type.
constexpr unsigned int EXCEPTION_TYPE_WORD = 0xFACE0000u;
constexpr unsigned int EXCEPTION_END_MARK = 0xFACADE01u;

}  // namespace mion
