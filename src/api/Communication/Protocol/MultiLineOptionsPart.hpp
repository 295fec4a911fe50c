#pragma once
// Multi-line option parts: lines of a 16-bit option count followed by that many
// option records; the argument count is the number of lines.

#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication::Protocol {

class MultiLineOptionsPartBase : public Part {
 public:
  explicit MultiLineOptionsPartBase(RawPart* raw = nullptr);

  // Within the current line: 0 on a further option, 100 past the line's last,
  // 1 without a part or for a malformed record.
  PI_Retcode nextOption();
  // 0 on the next line, 100 after the last line, 1 for a malformed part.
  PI_Retcode nextLine();

  unsigned getCurrentOffset() const { return m_offset; }
  int getCurrentLine() const { return m_line; }
  int getOptionsOnLine() const { return m_optionsOnLine; }
  int getCurrentOptionNumber() const { return m_option; }

  // The current record, bounded by the data like the single-line readers.
  bool hasCurrent() const;
  unsigned char getCurrentKey() const;
  unsigned char getCurrentTypeCode() const;
  bool getCurrentInt1(unsigned char& value) const;
  bool getCurrentInt4(int& value) const;
  bool getCurrentInt8(long long& value) const;
  bool getCurrentDouble(double& value) const;
  const unsigned char* getCurrentString(unsigned& length) const;

 protected:
  // Starts a line holding count records; 2 when the count does not fit.
  PI_Retcode startLine(short count);
  PI_Retcode appendFixed(unsigned char key, DataTypeCodeEnum type, const void* value, unsigned width);
  PI_Retcode appendString(unsigned char key, DataTypeCodeEnum type, const void* bytes, unsigned length);
  bool readValue(void* value, unsigned width) const;

  unsigned m_offset = 0;
  int m_line = 1;
  int m_optionsOnLine = 0;
  int m_option = 1;
};

template <class E>
class MultiLineOptionsPart : public OptionRecord::Writers<MultiLineOptionsPartBase, E> {
 public:
  explicit MultiLineOptionsPart(RawPart* raw = nullptr) : OptionRecord::Writers<MultiLineOptionsPartBase, E>(raw) {}
  explicit MultiLineOptionsPart(const Part& part)
      : OptionRecord::Writers<MultiLineOptionsPartBase, E>(part.getRawPart()) {}
};

}  // namespace Communication::Protocol
