/*
 * Walks, reads, appends and removes option records in place, using one cursor, m_offset and
 * m_option, that the reading and searching methods share. A search moves the cursor to a record,
 * and the getCurrent methods then decode what lies there, so a search or step has to come before a
 * read. Searches take their answer from an attached key index when it still matches the part and
 * otherwise scan from the first record. Appending and removing change the bytes, so both drop the
 * index.
 */
#include "api/Communication/Protocol/OptionsPart.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionRecord.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;

// At the end m_option becomes the count while m_offset stays on the last record reached, so
// further calls keep returning PI_NO_DATA. An unknown type code moves nothing, as its record's
// length cannot be told.
PI_Retcode OptionsPartBase::nextOption() {
  if (!m_rawPart) {
    return PI_NO_DATA;
  }
  return detail::stepOptionRecord(getReadData(), dataLength(), getArgumentCount(), m_offset, m_option);
}

unsigned char OptionsPartBase::getCurrentKey() const { return hasCurrent() ? getReadData()[m_offset] : 0; }

unsigned char OptionsPartBase::getCurrentTypeCode() const {
  // Widened to 64 bits so that adding 1 to the largest offset cannot wrap to 0 and pass the bound.
  return m_rawPart && std::uint64_t(m_offset) + 1 < dataLength() ? getReadData()[m_offset + 1] : 0;
}

const unsigned char* OptionsPartBase::recordData() const { return m_rawPart ? getReadData() : nullptr; }

bool OptionsPartBase::getCurrentInt1(unsigned char& value) const {
  return OptionRecord::readValue(recordData(), dataLength(), m_offset, &value, 1);
}

bool OptionsPartBase::getCurrentInt4(int& value) const {
  return OptionRecord::readValue(recordData(), dataLength(), m_offset, &value, 4);
}

bool OptionsPartBase::getCurrentInt8(long long& value) const {
  return OptionRecord::readValue(recordData(), dataLength(), m_offset, &value, 8);
}

bool OptionsPartBase::getCurrentDouble(double& value) const {
  return OptionRecord::readValue(recordData(), dataLength(), m_offset, &value, 8);
}

const unsigned char* OptionsPartBase::getCurrentString(unsigned& length) const {
  return OptionRecord::readString(recordData(), dataLength(), m_offset, length);
}

// Tests the current record before stepping, so a repeated call on a match finds the same record;
// call nextOption first to look for a later duplicate.
PI_Retcode OptionsPartBase::findKeyFromCurrent(unsigned char key) {
  if (!m_rawPart) {
    return PI_NO_DATA;
  }
  // The part's fields read once for the whole walk.
  const unsigned char* data = getReadData();
  const std::uint64_t end = dataLength();
  const int count = getArgumentCount();
  unsigned at = m_offset;
  int option = m_option;
  PI_Retcode rc = PI_OK;
  // A match short-circuits the step and leaves rc at PI_OK; otherwise the loop ends with the
  // step's end code.
  while (!(at < end && data[at] == key) && (rc = detail::stepOptionRecord(data, end, count, at, option)) == PI_OK) {
  }
  m_offset = at;
  m_option = option;
  return rc;
}

PI_Retcode OptionsPartBase::findKey(unsigned char key) {
  const OptionKeyIndex* index = m_keyIndex;
  // Pointer, length and count cannot reveal bytes overwritten in place, which is why the editing
  // methods drop the index themselves.
  if (index != nullptr && index->raw == m_rawPart && index->length == dataLength() &&
      index->count == getArgumentCount()) {
    const OptionKeyIndex::Position& at = index->first[key];
    if (at.option != 0) {
      m_offset = at.offset;
      m_option = at.option;
      return PI_OK;
    }
    // A miss leaves the cursor and code just as a full scan would.
    m_offset = index->end.offset;
    m_option = index->end.option;
    return index->endCode;
  }
  reset();
  return findKeyFromCurrent(key);
}

template <class Visit>
PI_Retcode OptionsPartBase::walkAll(Visit&& visit) {
  // The same walk as findKey's, over every record.
  reset();
  for (;;) {
    if (hasCurrent()) {
      visit(getCurrentKey(), OptionKeyIndex::Position{m_offset, m_option});
    }
    const PI_Retcode rc = nextOption();
    if (rc != PI_OK) {
      return rc;
    }
  }
}

void OptionsPartBase::findFirstRecords(const unsigned char* keys, unsigned n, OptionKeyIndex::Position* at) {
  const unsigned offset = m_offset;
  const int option = m_option;
  for (unsigned i = 0; i < n; ++i) {
    at[i] = {0, 0};
  }
  (void)walkAll([&](unsigned char key, OptionKeyIndex::Position here) {
    // No early exit: a key listed twice in keys gets its position in both slots.
    for (unsigned i = 0; i < n; ++i) {
      if (keys[i] == key && at[i].option == 0) {
        at[i] = here;
      }
    }
  });
  m_offset = offset;
  m_option = option;
}

// Only the address of index is kept, so it must outlive its use here or be detached first.
void OptionsPartBase::attachKeyIndex(OptionKeyIndex& index) {
  const unsigned offset = m_offset;
  const int option = m_option;
  for (OptionKeyIndex::Position& at : index.first) {
    at = {0, 0};
  }
  // Each key noted at its first record.
  index.endCode = walkAll([&](unsigned char key, OptionKeyIndex::Position here) {
    OptionKeyIndex::Position& at = index.first[key];
    if (at.option == 0) {
      at = here;
    }
  });
  // Taken before the cursor is restored, while it still marks where the walk stopped.
  index.end = {m_offset, m_option};
  index.raw = m_rawPart;
  index.length = dataLength();
  index.count = getArgumentCount();
  m_offset = offset;
  m_option = option;
  m_keyIndex = &index;
}

PI_Retcode OptionsPartBase::removeKey(unsigned char key) {
  const PI_Retcode rc = findKey(key);
  if (rc != PI_OK) {
    return rc;
  }
  m_keyIndex = nullptr;
  const unsigned length = dataLength();
  const unsigned char type = getCurrentTypeCode();
  unsigned width;
  bool prefixed;
  if (!optionValueWidth(type, width, prefixed)) {
    return PI_NOT_OK;
  }
  // Key and type take 2 bytes. An Int at offset 10 ends at 10 + 2 + 4 = 16; a string of 5 bytes
  // there ends at 10 + 2 + 2 + 5 = 19, its width of 2 being the length prefix.
  std::uint64_t recordEnd = std::uint64_t(m_offset) + 2 + width;
  if (prefixed && recordEnd <= length) {
    const short n = load<short>(getReadData() + m_offset + 2);
    if (n < 0) {
      return PI_NOT_OK;
    }
    recordEnd += std::uint64_t(n);
  }
  // A record cut off by the data's end is removed up to that end, which also keeps the memmove
  // size from going below zero.
  if (recordEnd > length) {
    recordEnd = length;
  }
  unsigned char* bytes = data();
  const unsigned removed = static_cast<unsigned>(recordEnd - m_offset);
  // With 12 bytes of data and a record at 3 to 9, the last 3 bytes move to offset 3 and bytes 6 to
  // 11 are zeroed.
  std::memmove(bytes + m_offset, bytes + recordEnd, length - recordEnd);
  std::memset(bytes + length - removed, 0, removed);

  const short count = getShortArgumentCount();
  // A short count of -1 means the real count is in the big field. Once that is 32767 or less, the
  // lowered count returns to the short field and the big one is cleared.
  if (count != -1) {
    store<short>(header() + PartHeader::ArgumentCount, static_cast<short>(count - 1));
  } else {
    const int big = getBigArgumentCount();
    if (big > 32767) {
      store<int>(header() + PartHeader::BigArgumentCount, big - 1);
    } else {
      setArgumentCountFields(static_cast<short>(big - 1), 0);
    }
  }
  reset();
  return PI_OK;
}

PI_Retcode OptionsPartBase::appendFixed(unsigned char key, DataTypeCodeEnum type, const void* value, unsigned width) {
  m_keyIndex = nullptr;
  const PI_Retcode rc = OptionRecord::appendFixed(*this, key, type, value, width);
  // The count rises only after the record is written, so a full buffer leaves it matching the
  // records.
  if (rc == PI_OK) {
    countArgument();
  }
  return rc;
}

PI_Retcode OptionsPartBase::appendString(unsigned char key, DataTypeCodeEnum type, const void* bytes, unsigned length) {
  m_keyIndex = nullptr;
  const PI_Retcode rc = OptionRecord::appendString(*this, key, type, bytes, length);
  if (rc == PI_OK) {
    countArgument();
  }
  return rc;
}

}  // namespace Communication::Protocol
