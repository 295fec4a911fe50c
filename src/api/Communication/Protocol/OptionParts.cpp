/*
 * Fills and reads parts that hold a single run of option records. The add functions append record
 * by record and stop at the first code other than PI_OK, which they return. Where a set must be
 * complete or absent, a PartSnapshot taken on entry restores the part's length and argument count
 * after a failure. The readers move the part's current position as they search, so the outcome of
 * one call can depend on where an earlier one stopped.
 */
#include "api/Communication/Protocol/OptionParts.hpp"

#include <cstring>

namespace Communication::Protocol {

namespace {

// Remembers a part's length and count so that a half-written record set can be
// taken back.
class PartSnapshot {
 public:
  // Keeps a reference, so the snapshot must not outlive the part. Both argument count fields are
  // saved, as a write may change either.
  explicit PartSnapshot(Part& part)
      : m_part(part),
        m_length(part.getBufferLength()),
        m_count(part.getShortArgumentCount()),
        m_big(part.getBigArgumentCount()) {}
  // Only the length and the counts go back. Bytes already written stay in the buffer but lie
  // beyond the part's length.
  void restore() {
    m_part.setLength(m_length);
    m_part.setArgumentCountFields(m_count, m_big);
  }

 private:
  Part& m_part;
  int m_length;
  short m_count;
  int m_big;
};

// A null text counts as empty, which addClientContext turns into a record of length 0.
unsigned textLength(const char* text) { return text ? static_cast<unsigned>(std::strlen(text)) : 0u; }

}  // namespace

// Appends the three primary records, then the three anchor records. There is no snapshot here: on
// a failure the records already appended stay in the part.
PI_Retcode SessionContextPart::addPrimarySessionInfo(int primaryConnectionId, const char* primaryHost,
                                                     unsigned primaryHostLength, int primaryPort,
                                                     int anchorConnectionId, const char* anchorHost,
                                                     unsigned anchorHostLength, int anchorPort) {
  PI_Retcode rc = addIntOption(SessionContextEnum::PrimaryConnectionId, primaryConnectionId);
  if (rc == PI_OK) {
    rc = addStringOption(SessionContextEnum::PrimaryHost, primaryHost, primaryHostLength);
  }
  if (rc == PI_OK) {
    rc = addIntOption(SessionContextEnum::PrimaryPort, primaryPort);
  }
  if (rc == PI_OK) {
    rc = addIntOption(SessionContextEnum::AnchorConnectionId, anchorConnectionId);
  }
  if (rc == PI_OK) {
    rc = addStringOption(SessionContextEnum::AnchorHost, anchorHost, anchorHostLength);
  }
  if (rc == PI_OK) {
    rc = addIntOption(SessionContextEnum::AnchorPort, anchorPort);
  }
  return rc;
}

PI_Retcode ClientContextPart::addClientContext(const char* version, const char* clientType, const char* application,
                                               const char*) {
  PI_Retcode rc = addStringOption(ClientContextOptionsEnum::ClientVersion, version, textLength(version));
  if (rc == PI_OK) {
    rc = addStringOption(ClientContextOptionsEnum::ClientType, clientType, textLength(clientType));
  }
  if (rc == PI_OK) {
    rc = addStringOption(ClientContextOptionsEnum::ClientApplicationProgram, application, textLength(application));
  }
  return rc;
}

PI_Retcode StatementContextPart::setStatementContextInfo(const void* info, unsigned infoLength,
                                                         long long processingTime, const char* text,
                                                         unsigned textLength, unsigned char flag,
                                                         long long queryTimeout) {
  // Has to be taken before the first append, or the restored state would include part of the new
  // set.
  PartSnapshot before(*this);
  // Written even when infoLength is 0; findSequenceInfo passes over such an empty record.
  PI_Retcode rc =
      addStringOption(StatementContextEnum::StatementSequenceInfo, info, infoLength, DataTypeCodeEnum::BString);
  // The optional values are written only when they carry something: times must be above 0, the
  // text non-empty and the flag non-zero. An absent record thus means the default.
  if (rc == PI_OK && processingTime > 0) {
    rc = addBigIntOption(StatementContextEnum::ServerProcessingTime, processingTime);
  }
  // textLength is the parameter here; it hides the helper function of the same name.
  if (rc == PI_OK && text != nullptr && textLength != 0) {
    rc = addStringOption(StatementContextEnum::ContextText, text, textLength);
  }
  if (rc == PI_OK && flag != 0) {
    rc = addTinyIntOption(StatementContextEnum::CompileFlag, flag);
  }
  if (rc == PI_OK && queryTimeout > 0) {
    rc = addBigIntOption(StatementContextEnum::QueryTimeout, queryTimeout);
  }
  if (rc != PI_OK) {
    before.restore();
  }
  return rc;
}

// Rewinds first, so the result does not depend on the current position. The pointer leads straight
// into the part's buffer: a write through it changes the part, and it is valid only as long as
// that buffer.
unsigned char* StatementContextPart::findSequenceInfo(unsigned& length) {
  reset();
  while (findKeyFromCurrent(1) == PI_OK) {
    const unsigned char* value = getCurrentString(length);
    if (value != nullptr && length > 0) {
      return const_cast<unsigned char*>(value);
    }
    // Steps off the empty record, so that the search goes on behind it and does not stop at it
    // again.
    if (nextOption() != PI_OK) {
      break;
    }
  }
  length = 0;
  return nullptr;
}

PI_Retcode CommandInfoPart::addCommandInfo(const char* module, unsigned moduleLength, int line) {
  const PI_Retcode rc = addIntOption(CommandInfoEnum::LineNumber, line);
  return rc == PI_OK ? addStringOption(CommandInfoEnum::SourceModule, module, moduleLength) : rc;
}

// Starts at the current record without rewinding and accepts the two records in either order. If
// the records run out first, the code of nextOption is returned and an output whose key was not
// met keeps its old value, so callers should initialise them.
PI_Retcode CommandInfoPart::getCommandInfo(const unsigned char*& module, unsigned& moduleLength, int& line) {
  int found = 0;
  for (;;) {
    if (hasCurrent()) {
      const unsigned char key = getCurrentKey();
      if (key == static_cast<unsigned char>(CommandInfoEnum::LineNumber)) {
        getCurrentInt4(line);
        ++found;
      } else if (key == static_cast<unsigned char>(CommandInfoEnum::SourceModule)) {
        module = getCurrentString(moduleLength);
        ++found;
      }
      if (found >= 2) {
        return PI_OK;
      }
    }
    const PI_Retcode rc = nextOption();
    if (rc != PI_OK) {
      return rc;
    }
  }
}

PI_Retcode ResultSetOptionPart::setResultSetOption(unsigned maxAge, long long refreshTimestamp) {
  PartSnapshot before(*this);
  // Widening from unsigned keeps the value positive: 4294967295 is stored as that number and not
  // as -1, and getMaxAge narrows it back to the same value.
  PI_Retcode rc = addBigIntOption(ResultSetOptionEnum::MaxAge, static_cast<long long>(maxAge));
  if (rc == PI_OK) {
    rc = addBigIntOption(ResultSetOptionEnum::LastRefreshTimestamp, refreshTimestamp);
  }
  if (rc != PI_OK) {
    before.restore();
  }
  return rc;
}

PI_Retcode ResultSetOptionPart::setResultSetOption(long long refreshTimestamp) {
  PartSnapshot before(*this);
  const PI_Retcode rc = addBigIntOption(ResultSetOptionEnum::LastRefreshTimestamp, refreshTimestamp);
  if (rc != PI_OK) {
    before.restore();
  }
  return rc;
}

PI_Retcode ResultSetOptionPart::getMaxAge(unsigned& maxAge) {
  // Starts at 0 so that maxAge is defined even if the lookup stores nothing.
  long long value = 0;
  const PI_Retcode rc = getBigIntOption(ResultSetOptionEnum::MaxAge, value);
  maxAge = static_cast<unsigned>(value);
  return rc;
}

PI_Retcode ResultSetOptionPart::getLastRefreshTimestamp(unsigned long long& timestamp) {
  long long value = 0;
  const PI_Retcode rc = getBigIntOption(ResultSetOptionEnum::LastRefreshTimestamp, value);
  timestamp = static_cast<unsigned long long>(value);
  return rc;
}

PI_Retcode FetchOptionsPart::getFetchPosition(long long& position) {
  // Cleared first, so the caller gets 0 with any return code other than PI_OK.
  position = 0;
  const PI_Retcode rc = findNextOption(FetchOptionsEnum::FetchPosition);
  if (rc == PI_OK) {
    getCurrentInt8(position);
  }
  return rc;
}

}  // namespace Communication::Protocol
