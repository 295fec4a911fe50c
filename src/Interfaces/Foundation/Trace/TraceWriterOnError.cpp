// The only-on-error mode of the trace writer: the newest text is kept in a
// ring and written out only around the errors chosen by the "E" option.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Trace/TraceErrorState.hpp"
#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

namespace VELQOR {

std::size_t TraceWriter::countLineEnds_(const char* text, std::size_t length) {
  return static_cast<std::size_t>(std::count(text, text + length, '\n'));
}

// Setting the options again while the mode is on rebuilds the code list, so the count of each code
// restarts at 0. Turning the mode off restores the normal buffer size only if the mode was on, so
// an ordinary trace keeps its buffer.
void TraceWriter::setTraceOnErrorOptions(const TraceFlags& flags) {
  Section section(*this);
  if (flags.onlyOnError) {
    ErrorEncountered = false;
    m_onlyOnError = true;
    m_onErrorCodes.clear();
    for (int i = 0; i < flags.onlyOnErrorCodeCount; ++i) {
      const int code = flags.onlyOnErrorCodes[i];
      // The list is kept sorted because onlyOnErrorTrigger_ finds codes by binary search. A
      // repeated code is stored once: 7, 3, 7 becomes 3, 7.
      auto at = std::lower_bound(m_onErrorCodes.begin(), m_onErrorCodes.end(), code,
                                 [](const std::pair<int, int>& e, int c) { return e.first < c; });
      if (at == m_onErrorCodes.end() || at->first != code) {
        m_onErrorCodes.insert(at, std::pair<int, int>(code, 0));
      }
    }
    const std::size_t ringSize = static_cast<std::size_t>(flags.onlyOnErrorBufferSize / 2);
    if (ringSize != m_bufferSize) setBufferSize(ringSize);
    m_onlyOnErrorLimit = flags.onlyOnErrorLimit;
  } else if (m_onlyOnError) {
    ErrorEncountered = false;
    m_onlyOnError = false;
    m_afterErrorWindow = false;
    m_onErrorCodes.clear();
    setBufferSize(NormalBufferSize);
  }
}

// ErrorEncountered is cleared on both paths, so one error is handled at most once, listed or not.
// A limit of -1 means no limit; with a limit of 2 the third occurrence fails the test 2 < 2.
bool TraceWriter::onlyOnErrorTrigger_() {
  bool dumped = false;
  if (ErrorEncountered) {
    const int code = TraceOnlyErrorCode;
    auto at = std::lower_bound(m_onErrorCodes.begin(), m_onErrorCodes.end(), code,
                               [](const std::pair<int, int>& e, int c) { return e.first < c; });
    if (at != m_onErrorCodes.end() && at->first == code &&
        (m_onlyOnErrorLimit == -1 || at->second < m_onlyOnErrorLimit)) {
      // Count and code are set before flush because dump_ prints them, so the first occurrence
      // shows as 1. The window flag is set afterwards, since dump_ chooses its markers by the
      // flag's earlier value.
      ++at->second;
      m_lastHandledErrorCode = code;
      flush(true, true);
      m_afterErrorWindow = true;
      dumped = true;
    }
  }
  ErrorEncountered = false;
  return dumped;
}

void TraceWriter::ringAdd_(const char* text, std::size_t length) {
  if (m_buffer == nullptr || m_bufferSize == 0 || length == 0) {
    return;
  }
  // Text that follows an error is written out before it can be overwritten. With 100 bytes, 90
  // used and 10 to add, the window ends here.
  if (m_bufferUsed + length >= m_bufferSize && m_afterErrorWindow) {
    flush(true, false);
    // dump_ clears this too, but flush returns before reaching dump_ when the level word is 0.
    m_afterErrorWindow = false;
  }
  while (length > 0) {
    // The strict test keeps m_bufferUsed below m_bufferSize. With size 8, used 6 and length 5, two
    // bytes fill the end, the ring wraps and three go to the start, leaving 3 used.
    if (m_bufferUsed + length < m_bufferSize) {
      if (m_ringWrapped) m_skippedLines += countLineEnds_(m_buffer + m_bufferUsed, length);
      std::memcpy(m_buffer + m_bufferUsed, text, length);
      m_bufferUsed += length;
      return;
    }
    const std::size_t toEnd = m_bufferSize - m_bufferUsed;
    // Line ends are counted before the copy destroys them. On the first pass nothing older is
    // overwritten, so m_ringWrapped is tested before it is set.
    if (m_ringWrapped) m_skippedLines += countLineEnds_(m_buffer + m_bufferUsed, toEnd);
    m_ringWrapped = true;
    std::memcpy(m_buffer + m_bufferUsed, text, toEnd);
    text += toEnd;
    length -= toEnd;
    m_bufferUsed = 0;
  }
}

void TraceWriter::flushBuffer(bool skipPartialLine) {
  Section section(*this);
  if (m_buffer == nullptr) {
    return;
  }
  if (m_ringWrapped) {
    const char* old = m_buffer + m_bufferUsed;
    std::size_t oldLength = m_bufferSize - m_bufferUsed;
    if (skipPartialLine) {
      // The oldest line may have lost its beginning, so output starts after the first line end.
      // With one at index 3 of 10 bytes, 4 are dropped and 6 written; with none, the whole old
      // part is dropped.
      const char* lineEnd = static_cast<const char*>(std::memchr(old, '\n', oldLength));
      if (lineEnd == nullptr) {
        oldLength = 0;
      } else {
        oldLength -= static_cast<std::size_t>(lineEnd + 1 - old);
        old = lineEnd + 1;
      }
    }
    if (oldLength > 0) writeToFile(old, oldLength);
  }
  if (m_bufferUsed > 0) writeToFile(m_buffer, m_bufferUsed);
}

void TraceWriter::dump_(bool newError) {
  const int code = m_lastHandledErrorCode;
  int count = 0;
  for (const auto& entry : m_onErrorCodes) {
    if (entry.first == code) count = entry.second;
  }
  char limit[32];
  if (m_onlyOnErrorLimit == -1) {
    std::snprintf(limit, sizeof(limit), "UNLIMITED");
  } else {
    std::snprintf(limit, sizeof(limit), "%d", m_onlyOnErrorLimit);
  }
  char marker[512];
  int n = 0;
  if (newError && !m_afterErrorWindow) {
    n = std::snprintf(marker, sizeof(marker),
                      "\n<--- SKIPPED %llu LINES --->\n\n<--- START DUMPING DUE TO ERROR OCCURRENCE %d/%s (Error Code: "
                      "%d) --->\n",
                      static_cast<unsigned long long>(m_skippedLines), count, limit, code);
    writeToFile(marker, static_cast<std::size_t>(n));
    flushBuffer(true);
    n = std::snprintf(marker, sizeof(marker), "\n<--- ERROR OCCURRENCE HERE %d/%s (Error Code: %d) --->\n", count,
                      limit, code);
    writeToFile(marker, static_cast<std::size_t>(n));
  } else if (newError) {
    // An error inside an open window continues text already written, so no partial line is
    // dropped.
    flushBuffer(false);
    n = std::snprintf(marker, sizeof(marker),
                      "\n<--- END OF ERROR %d/%s (Error Code: %d) DUE TO ANOTHER ERROR OCCURRED --->\n\n<--- SKIPPED 0 "
                      "LINE --->\n\n<--- ERROR OCCURRENCE HERE %d/%s (Error Code: %d) --->\n",
                      count, limit, code, count, limit, code);
    writeToFile(marker, static_cast<std::size_t>(n));
  } else if (m_afterErrorWindow) {
    flushBuffer(false);
    n = std::snprintf(marker, sizeof(marker), "\n<--- END OF ERROR %d/%s (Error Code: %d) --->\n", count, limit, code);
    writeToFile(marker, static_cast<std::size_t>(n));
    if (count == m_onlyOnErrorLimit) {
      n = std::snprintf(marker, sizeof(marker), "\n<--- COUNT REACHED LIMIT (%d), STOPPED TRACING ERROR CODE %d --->\n",
                        count, code);
      writeToFile(marker, static_cast<std::size_t>(n));
    }
    m_afterErrorWindow = false;
  }
}

void TraceWriter::flush(bool dump, bool newError) {
  Section section(*this);
  if (!m_onlyOnError) {
    if (m_flush) {
      ostream* stream = getOrCreateStream(false);
      if (stream != nullptr) stream->flush();
    } else {
      writeBuffered_();
    }
    return;
  }
  // In this mode a plain flush leaves the text in the ring.
  if (!dump || m_levelWord == 0) {
    return;
  }
  dump_(newError);
  resetBuffer();
}

}  // namespace VELQOR
