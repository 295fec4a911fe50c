#pragma once
// Single-line option parts: a sequence of option records (1-byte key, 1-byte type
// code, value by type); the argument count is the number of records. Every read
// of a value is bounded by the part's data length.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionRecord.hpp"
#include "api/Communication/Protocol/Part.hpp"

#include <cstdint>

namespace Communication::Protocol {

// Record lengths by type code. Returns false for a type code that may not occur
// in an option record.
inline bool optionValueWidth(unsigned char typeCode, unsigned& fixedWidth, bool& lengthPrefixed) {
  lengthPrefixed = false;
  switch (static_cast<DataTypeCodeEnum>(typeCode)) {
    case DataTypeCodeEnum::TinyInt:
    case DataTypeCodeEnum::Boolean:
      fixedWidth = 1;
      return true;
    case DataTypeCodeEnum::Int:
      fixedWidth = 4;
      return true;
    case DataTypeCodeEnum::BigInt:
    case DataTypeCodeEnum::Double:
      fixedWidth = 8;
      return true;
    case DataTypeCodeEnum::String:
    case DataTypeCodeEnum::NString:
    case DataTypeCodeEnum::BString:
      fixedWidth = 2;
      lengthPrefixed = true;
      return true;
    default:
      return false;
  }
}

namespace detail {

// One step of a walk from the record at `at` (number `option` of `count`) to
// the next: 0 with at and option moved; 100 at the end (option becomes
// count); 1, without moving, for a type code an option record cannot have.
inline PI_Retcode stepOptionRecord(const unsigned char* data, std::uint64_t end, int count, unsigned& at, int& option) {
  if (option >= count) {
    return PI_NO_DATA;
  }
  std::uint64_t next = 0;
  bool ended = at + 1ull >= end;
  if (!ended) {
    const unsigned char type = data[at + 1ull];
    unsigned width;
    bool prefixed;
    if (type == 0) {
      ended = true;
    } else if (!optionValueWidth(type, width, prefixed)) {
      return PI_NOT_OK;
    } else if (!prefixed) {
      next = at + 2ull + width;
    } else if (at + 4ull >= end) {
      ended = true;
    } else {
      const short length = load<short>(data + at + 2);
      if (length < 0) {
        ended = true;
      } else {
        next = at + 4ull + std::uint64_t(length);
      }
    }
  }
  if (!ended && next < end) {
    at = static_cast<unsigned>(next);
    ++option;
    return PI_OK;
  }
  option = count;
  return PI_NO_DATA;
}

}  // namespace detail

// Longest value a STRING, NSTRING or BSTRING record can carry.
constexpr unsigned MaxOptionStringLength = 32767;

// Where each key's first record lies, from one walk over the records, so that a
// reader asking for many keys does not rescan the part for each.
struct OptionKeyIndex {
  struct Position {
    unsigned offset;
    int option;  // 0: no record with the key
  };
  Position first[256];
  Position end;  // where a walk for an absent key stops
  PI_Retcode endCode;
  // The part the index describes; it is not used for another or a changed one.
  const RawPart* raw;
  unsigned length;
  int count;
};

class OptionsPartBase : public Part {
 public:
  explicit OptionsPartBase(RawPart* raw = nullptr) : Part(raw) {}

  void reset() {
    m_offset = 0;
    m_option = 1;
  }
  // 0 on a further option, 100 at the end, 1 for an unknown type code.
  PI_Retcode nextOption();

  unsigned getCurrentOffset() const { return m_offset; }
  int getCurrentOptionNumber() const { return m_option; }

  bool hasCurrent() const { return m_rawPart && m_offset < dataLength(); }
  unsigned char getCurrentKey() const;       // 0 when no record is current
  unsigned char getCurrentTypeCode() const;  // 0 when the type byte lies past the data
  // Values of the current record, read by the width the caller names. False
  // (value 0) when the value does not lie within the data.
  bool getCurrentInt1(unsigned char& value) const;
  bool getCurrentInt4(int& value) const;
  bool getCurrentInt8(long long& value) const;
  bool getCurrentDouble(double& value) const;
  // A STRING/NSTRING/BSTRING value; null and length 0 when the length is not
  // positive or the bytes do not fit.
  const unsigned char* getCurrentString(unsigned& length) const;

 protected:
  // Resets, then walks to the first record with the key; 0 when found, else the
  // walk's end code.
  PI_Retcode findKey(unsigned char key);
  // The same from the current position, without reset.
  PI_Retcode findKeyFromCurrent(unsigned char key);
  PI_Retcode removeKey(unsigned char key);
  // Builds the index of the current records and lets findKey use it; the
  // position is kept. Dropped by every change made through this object.
  void attachKeyIndex(OptionKeyIndex& index);
  void detachKeyIndex() { m_keyIndex = nullptr; }

 public:
  // For a reader of a few keys: the first record of each of keys[0..n) from
  // one walk that stops where findKey would (option 0 for a key not found);
  // the position is kept. moveTo makes a found record current.
  void findFirstRecords(const unsigned char* keys, unsigned n, OptionKeyIndex::Position* at);
  // Hands the key and position of each record findKey's walk visits to
  // visit(key, position), in order; returns how many it visited. The
  // position is kept.
  template <class Visit>
  int visitRecords(Visit&& visit) const {
    if (!m_rawPart) {
      return 0;
    }
    const unsigned char* data = getReadData();
    const std::uint64_t end = dataLength();
    const int count = getArgumentCount();
    unsigned offset = 0;
    int option = 1;
    int visited = 0;
    do {
      if (offset < end) {
        visit(data[offset], OptionKeyIndex::Position{offset, option});
        ++visited;
      }
    } while (detail::stepOptionRecord(data, end, count, offset, option) == PI_OK);
    return visited;
  }
  bool moveTo(const OptionKeyIndex::Position& at) {
    if (at.option == 0) return false;
    m_offset = at.offset;
    m_option = at.option;
    return true;
  }

 protected:
  PI_Retcode appendFixed(unsigned char key, DataTypeCodeEnum type, const void* value, unsigned width);
  PI_Retcode appendString(unsigned char key, DataTypeCodeEnum type, const void* bytes, unsigned length);
  // The data, or null without a part.
  const unsigned char* recordData() const;

  unsigned m_offset = 0;
  int m_option = 1;

 private:
  // Walks from the first record to the walk's end, handing each record's key
  // and position to visit; the end code.
  template <class Visit>
  PI_Retcode walkAll(Visit&& visit);

 protected:
  const OptionKeyIndex* m_keyIndex = nullptr;
};

template <class E>
class OptionsPart : public OptionRecord::Writers<OptionsPartBase, E> {
 public:
  explicit OptionsPart(RawPart* raw = nullptr) : OptionRecord::Writers<OptionsPartBase, E>(raw) {}
  explicit OptionsPart(const Part& part) : OptionRecord::Writers<OptionsPartBase, E>(part.getRawPart()) {}

  using OptionsPartBase::appendFixed;
  using OptionsPartBase::findKey;
  using OptionsPartBase::findKeyFromCurrent;
  using OptionsPartBase::getCurrentInt1;
  using OptionsPartBase::getCurrentInt4;
  using OptionsPartBase::getCurrentInt8;
  using OptionsPartBase::getCurrentString;
  using OptionsPartBase::removeKey;

  PI_Retcode findOption(E key) { return findKey(static_cast<unsigned char>(key)); }
  PI_Retcode findNextOption(E key) { return findKeyFromCurrent(static_cast<unsigned char>(key)); }
  PI_Retcode removeOption(E key) { return removeKey(static_cast<unsigned char>(key)); }

  // Keyed getters: reset first; 0 when present (a value cut off by the end of
  // the data reads as 0), else the walk's end code.
  PI_Retcode getIntOption(E key, int& value) {
    value = 0;
    const PI_Retcode rc = findOption(key);
    if (rc == PI_OK) {
      getCurrentInt4(value);
    }
    return rc;
  }
  PI_Retcode getBigIntOption(E key, long long& value) {
    value = 0;
    const PI_Retcode rc = findOption(key);
    if (rc == PI_OK) {
      getCurrentInt8(value);
    }
    return rc;
  }
  bool getBooleanOption(E key) {
    unsigned char value = 0;
    return findOption(key) == PI_OK && getCurrentInt1(value) && value != 0;
  }
  const unsigned char* getStringOption(E key, unsigned& length) {
    length = 0;
    return findOption(key) == PI_OK ? getCurrentString(length) : nullptr;
  }

  PI_Retcode addTinyIntOption(E key, unsigned char value) {
    return appendFixed(static_cast<unsigned char>(key), DataTypeCodeEnum::TinyInt, &value, 1);
  }
};

}  // namespace Communication::Protocol
