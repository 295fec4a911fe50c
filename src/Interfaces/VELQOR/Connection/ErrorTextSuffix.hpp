#pragma once
// A cause added to the text of a one-entry error whose row has no argument
// for it; the code, SQLSTATE and severity stay the row's.

#include "Interfaces/Foundation/Error/Error.hpp"

namespace VELQOR {

void appendToErrorText(Error& error, const char* suffix, mion::allocator& allocator);

}  // namespace VELQOR
