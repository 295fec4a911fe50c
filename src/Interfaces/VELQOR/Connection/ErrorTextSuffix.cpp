/*
 * Replaces an error's contents with one entry whose text carries the suffix; an empty error stays
 * empty.
 */
#include "Interfaces/VELQOR/Connection/ErrorTextSuffix.hpp"

namespace VELQOR {

void appendToErrorText(Error& error, const char* suffix, mion::allocator& allocator) {
  if (error.getErrorCount() == 0) return;
  mion::string text(error.getErrorText(), allocator);
  text.append(suffix);
  mion::vector<ErrorDetails> entries(allocator);
  entries.push_back(ErrorDetails(error.getErrorCode(), error.getSeverity(), 1, error.getSQLState(), text.c_str(),
                                 text.size(), allocator));
  // The new entry reads its code, severity and state from the error, so it must be built before
  // this.
  error.clear();
  error.addErrorCollection(entries);
}

}  // namespace VELQOR
