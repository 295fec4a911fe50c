// The workload replay hash over a call's output parameters, as an execute
// reply's WORKLOAD REPLAY CONTEXT part carries it: option key 3. The first
// key-3 option of each line is taken and a later line's replaces an earlier
// one; a value that is empty or runs past the part counts as present but
// empty. The walk stops at the first record it cannot read.
#pragma once

#include "api/Communication/Protocol/Part.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

// False (hash unchanged) when no line holds the option.
bool readOutputParameterHash(const Communication::Protocol::Part& part,
                             mion::basic_string<char, mion::char_traits<char>>& hash);

}  // namespace VELQOR
