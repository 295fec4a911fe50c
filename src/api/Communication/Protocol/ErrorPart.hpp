#pragma once
// Error entries of an ERROR part: code, position, text length, level, SQLSTATE
// and text; each entry takes (text length + 26) rounded down to 8 bytes.

#include "api/Communication/Protocol/Part.hpp"

#include <cstdint>

namespace Communication::Protocol {

struct ErrorEntry {
  int code = 0;
  int position = 0;
  unsigned textLength = 0;
  ErrorLevelEnum level = ErrorLevelEnum::Warning;
  const char* sqlState = nullptr;  // five characters, not terminated
  const unsigned char* text = nullptr;
};

class ErrorPart : public Part {
 public:
  static constexpr unsigned EntryHeaderSize = ErrorEntryLayout::Size;

  explicit ErrorPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ErrorPart(const Part& part) : Part(part.getRawPart()) {}

  static std::uint64_t getErrorSize(std::uint64_t textLength) { return (textLength + 26) & ~std::uint64_t(7); }

  PI_Retcode addError(int code, int position, unsigned textLength, ErrorLevelEnum level, const char* sqlState,
                      const unsigned char* text);

  // Reads the entry at offset when its header and text lie within the data and
  // moves offset to the next entry. 1 for a malformed entry, 100 at the end.
  PI_Retcode getError(unsigned& offset, ErrorEntry& entry) const;
};

}  // namespace Communication::Protocol
