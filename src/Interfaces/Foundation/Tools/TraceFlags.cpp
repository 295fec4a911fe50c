/*
 * Turns trace option text into a record of fields and back, and condenses the levels into the
 * 32-bit level word. Both parsers cut up a local copy of the text and overwrite just the fields
 * its items name, so a later item can replace the effect of an earlier one. They then call
 * _initTraceFlagsNumber, because levelWord is derived and goes stale when a level or switch
 * changes without it. toString takes the fields back to compact text. For example, "d:a4:p1024"
 * gives debug level 15, SQL level 4, packet size 1024 and the level word 0x040F4FFF.
 */
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"

namespace VELQOR {

namespace {

constexpr std::size_t WorkBufferSize = 4096;
constexpr long long MinFileSizeLimit = 8192;

// Indexed by category shift / 4, so the order must follow Trace::Type. MethodCall (0) and
// Application (16) share the name of Debug, which is why "Debug Trace" stands at indexes 0, 1 and
// 4.
const char* const CategoryNames[] = {"Debug Trace", "Debug Trace", "Packet Trace",       "SQL Trace",
                                     "Debug Trace", "API Trace",   "Distribution Trace", "CSE Trace"};

// Copies at most 4095 characters; the rest of the text is ignored.
void copyToWork(const char* text, char (&work)[WorkBufferSize]) {
  std::strncpy(work, text, WorkBufferSize - 1);
  work[WorkBufferSize - 1] = '\0';
}

// A letter without a number means full level: "d" gives 15, "d4" gives 4. Text that does not start
// with a number gives 0 through atoi, which turns the category off.
int levelOrFull(const char* argument) { return *argument == '\0' ? 15 : std::atoi(argument); }

bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Trims in place: the result points into the caller's buffer, and the terminator is written there
// too. Text of blanks alone becomes the empty string, because the backward scan stops at the
// advanced start.
char* trim(char* text) {
  while (isBlank(*text)) ++text;
  char* end = text + std::strlen(text);
  while (end > text && isBlank(end[-1])) --end;
  *end = '\0';
  return text;
}

// Zero passes through, as it stands for no limit (SIZE=UNLIMITED stores it). Other values below
// 8192, negative ones included, are raised: 100 becomes 8192, 10000 stays.
long long limitedFileSize(long long size) { return (size != 0 && size < MinFileSizeLimit) ? MinFileSizeLimit : size; }

}  // namespace

namespace Trace {

void getTraceLevelName(int level, char* buffer, std::size_t length) {
  const char* name = "NONE";
  switch (level) {
    case Fatal:
      name = "FATAL";
      break;
    case Error:
      name = "ERROR";
      break;
    case Warning:
      name = "WARNING";
      break;
    case Info:
      name = "INFO";
      break;
    case DebugLevel:
      name = "DEBUG";
      break;
    default:
      break;
  }
  // Fills the rest of the buffer with zeros, but adds no terminator when the name takes up the
  // whole length: "DEBUG" with length 5 is left unterminated, so callers need room for 8 bytes to
  // hold "WARNING".
  std::strncpy(buffer, name, length);
}

const char* getTraceCategoryName(int type) {
  // The unsigned cast turns a negative type into a huge index, so the single upper bound check
  // covers both ends.
  const unsigned index = static_cast<unsigned>(type) / 4;
  return index < 8 ? CategoryNames[index] : "Invalid Trace";
}

void getTraceCategories(mion::vector<Type>& categories) {
  for (Type t : {Debug, Sql, Distribution, Packet, Api, Cse}) {
    categories.push_back(t);
  }
}

}  // namespace Trace

TraceFlags::TraceFlags(const char* text, bool compact) noexcept {
  // The members have no initializers and the parsers write only what the text names, so this must
  // come before parsing.
  reset();
  if (compact) {
    InitFlagsFromCompactString(text);
  } else {
    InitFlagsFromVerboseString(text);
  }
}

void TraceFlags::reset() noexcept {
  cSwitch = false;
  apiLevel = 0;
  debugLevel = 0;
  gValue = 0;
  packetTrace = false;
  sqlLevel = 0;
  distributionLevel = 0;
  // -1 means no size limit; 0 is a real size and is printed by toString as "p0".
  packetTraceSize = -1;
  fileSizeLimit = 0;
  stopOnError = false;
  onlyOnError = false;
  stopOnErrorCode = 0;
  stopOnErrorCount = 0;
  std::memset(onlyOnErrorCodes, 0, sizeof(onlyOnErrorCodes));
  onlyOnErrorCodeCount = 0;
  onlyOnErrorLimit = -1;
  onlyOnErrorBufferSize = DefaultOnErrorBufferSize;
  zSwitch = false;
  cse = false;
  flush = false;
  levelWord = 0;
}

// Returns the number times its unit: "10 KB" gives 10240, "1M" gives 1048576. "B" counts only
// after a unit, so "10B" is bad text and gives -1. Empty text gives 0, not -1, so callers that
// want to tell a missing value apart test for it first. Negative numbers are passed on, and
// callers have to deal with them.
long long TraceFlags::strtosize(const char* text, std::size_t maxLength) noexcept {
  if (text == nullptr) {
    return -1;
  }
  // Work on a bounded copy so that strtol never looks past maxLength.
  char bounded[64];
  // One byte is kept for the terminator, so at most 63 characters are looked at even when
  // maxLength is larger.
  const std::size_t n = std::min(maxLength, sizeof(bounded) - 1);
  std::size_t len = 0;
  while (len < n && text[len] != '\0') ++len;
  std::memcpy(bounded, text, len);
  bounded[len] = '\0';

  char* p = nullptr;
  long long value = std::strtol(bounded, &p, 10);
  while (isBlank(*p)) ++p;
  if (*p == '\0') {
    return value;
  }
  long long unit = 0;
  switch (*p) {
    case 'K':
    case 'k':
      unit = 1024;
      break;
    case 'M':
    case 'm':
      unit = 1048576;
      break;
    case 'G':
    case 'g':
      unit = 1073741824;
      break;
    default:
      return -1;
  }
  // A product beyond the range saturates, as a number beyond it does in strtol.
  long long product = 0;
  // For example, "9999999999G" exceeds 64 bits and becomes the largest long long instead of
  // wrapping to a negative size.
  if (__builtin_mul_overflow(value, unit, &product)) {
    product = value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  }
  value = product;
  ++p;
  if (*p == 'B' || *p == 'b') ++p;
  while (isBlank(*p)) ++p;
  return *p == '\0' ? value : -1;
}

// Accepts level names in either case, not numbers. Missing, empty or unknown text means full
// level, so "INFO" gives 4 while "4" gives 15.
int TraceFlags::parseSeverityLevel(const char* text) noexcept {
  if (text == nullptr || *text == '\0') {
    return 15;
  }
  struct Word {
    const char* name;
    int level;
  };
  static const Word words[] = {{"DEBUG", 15}, {"INFO", 4}, {"WARNING", 3}, {"ERROR", 2},
                               {"FATAL", 1},  {"NONE", 0}, {"OFF", 0}};
  char head[50];
  // strncpy leaves longer text unterminated, hence the explicit zero in the last byte. Cutting at
  // 49 characters cannot create a false match, as the names in the table are far shorter.
  std::strncpy(head, text, 49);
  head[49] = '\0';
  for (const Word& w : words) {
    if (BasisClient::strcasecmp(head, w.name) == 0) {
      return w.level;
    }
  }
  return 15;
}

// Each item is one case-sensitive letter with its argument directly behind it: 'a' is SQL while
// 'A' is API. Unknown letters are skipped. Null text leaves the fields and the level word as they
// were.
void TraceFlags::InitFlagsFromCompactString(const char* text) noexcept {
  if (text == nullptr) {
    return;
  }
  char work[WorkBufferSize];
  copyToWork(text, work);
  char* save = nullptr;
  // strtok_r skips empty items, so in "d::a4" the switch still sees a letter in *item and arg
  // stays inside the buffer.
  for (char* item = strtok_r(work, ":", &save); item != nullptr; item = strtok_r(nullptr, ":", &save)) {
    const char* arg = item + 1;
    switch (*item) {
      case 'c':
        cSwitch = true;
        break;
      case 'A':
        apiLevel = levelOrFull(arg);
        break;
      case 'd':
        debugLevel = levelOrFull(arg);
        break;
      case 'a':
        sqlLevel = levelOrFull(arg);
        break;
      case 'D':
        distributionLevel = levelOrFull(arg);
        break;
      case 'C':
        cse = true;
        break;
      case 'F':
        flush = true;
        break;
      case 'z':
        zSwitch = true;
        break;
      case 'G':
        if (*arg != '\0') {
          const long long g = strtosize(arg, std::strlen(arg));
          // Only 1 and 2 are accepted; other numbers and bad text store 0, which toString leaves
          // out.
          gValue = (g == 1 || g == 2) ? static_cast<int>(g) : 0;
        }
        break;
      case 'p':
        packetTrace = true;
        // Bad or negative sizes fall back to unlimited here and the packet trace stays on, whereas
        // the verbose form switches it off for them.
        packetTraceSize = *arg == '\0' ? -1 : strtosize(arg, std::strlen(arg));
        if (packetTraceSize < -1) packetTraceSize = -1;
        break;
      case 's':
        if (*arg != '\0') fileSizeLimit = limitedFileSize(strtosize(arg, std::strlen(arg)));
        break;
      case 'e': {
        // The form is code/count: "e-104/3" stores code -104 and count 3, and "e-104" stores count
        // 1. A negative count becomes 0. Code 0 does not switch the option on.
        stopOnErrorCode = std::atoi(arg);
        if (stopOnErrorCode != 0) {
          stopOnError = true;
          const char* slash = std::strchr(arg, '/');
          stopOnErrorCount = slash != nullptr ? std::max(0, std::atoi(slash + 1)) : 1;
        }
        break;
      }
      // The form is codes/size/limit: "E-10,-20/5000/3" stores the codes -10 and -20, buffer size
      // 5000 and limit 3. A repeated item replaces the earlier code list, since the count starts
      // again at 0 and entries beyond the count are not read.
      case 'E': {
        onlyOnError = true;
        onlyOnErrorCodeCount = 0;
        const char* p = arg;
        while (*p != '\0' && *p != '/') {
          const int code = std::atoi(p);
          // Zero entries, which include empty and non-numeric ones, are dropped, as are codes
          // after the first 1000, so the array cannot overflow.
          if (code != 0 && onlyOnErrorCodeCount < MaxOnErrorCodes) {
            onlyOnErrorCodes[onlyOnErrorCodeCount++] = code;
          }
          while (*p != '\0' && *p != '/' && *p != ',') ++p;
          if (*p == ',') ++p;
        }
        onlyOnErrorBufferSize = DefaultOnErrorBufferSize;
        onlyOnErrorLimit = -1;
        if (*p == '/') {
          const long long size = std::atoll(p + 1);
          // Sizes and limits that are not positive keep the defaults set above. That lets the
          // "/102400/-1" written by toString read back to the same values, and "E5//3" set a limit
          // without a size.
          if (size > 0) onlyOnErrorBufferSize = static_cast<std::uint64_t>(size);
          const char* second = std::strchr(p + 1, '/');
          if (second != nullptr) {
            const int limit = std::atoi(second + 1);
            if (limit > 0) onlyOnErrorLimit = limit;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  _initTraceFlagsNumber();
}

// Items are KEY or KEY=VALUE, with keys compared without regard to case and unknown keys skipped.
// Unlike the compact parser, null text still recomputes the level word.
void TraceFlags::InitFlagsFromVerboseString(const char* text) noexcept {
  if (text != nullptr) {
    char work[WorkBufferSize];
    copyToWork(text, work);
    char* save = nullptr;
    for (char* item = strtok_r(work, ",", &save); item != nullptr; item = strtok_r(nullptr, ",", &save)) {
      char* value = std::strchr(item, '=');
      // Overwriting '=' with a terminator ends the key there, which trim(item) relies on because
      // it looks for the end with strlen.
      if (value != nullptr) {
        *value++ = '\0';
        value = trim(value);
      }
      const char* key = trim(item);
      // A key on its own means full level: "SQL" equals "SQL=DEBUG". The result matters only to
      // the level keys; PACKET, SIZE and FLUSH interpret the value themselves.
      const int level = value == nullptr ? 15 : parseSeverityLevel(value);
      const bool hasValue = value != nullptr && *value != '\0';
      if (BasisClient::strcasecmp(key, "API") == 0) {
        apiLevel = level;
      } else if (BasisClient::strcasecmp(key, "SQL") == 0) {
        sqlLevel = level;
        // SQL carries the distribution level along, so order matters:
        // "SQL=INFO,DISTRIBUTION=ERROR" ends with distribution 2, the reverse order with 4.
        distributionLevel = level;
      } else if (BasisClient::strcasecmp(key, "DEBUG") == 0) {
        debugLevel = level;
      } else if (BasisClient::strcasecmp(key, "DISTRIBUTION") == 0) {
        distributionLevel = level;
      } else if (BasisClient::strcasecmp(key, "PACKET") == 0) {
        packetTrace = true;
        if (hasValue) {
          if (BasisClient::strcasecmp(value, "ON") == 0 || BasisClient::strcasecmp(value, "UNLIMITED") == 0) {
            packetTraceSize = -1;
          } else if (BasisClient::strcasecmp(value, "OFF") == 0) {
            packetTrace = false;
            packetTraceSize = -1;
          } else {
            packetTraceSize = strtosize(value, std::strlen(value));
            // A bad or negative size turns the packet trace off, and the size returns to -1 so
            // that a later plain PACKET starts out unlimited.
            if (packetTraceSize < 0) {
              packetTrace = false;
              packetTraceSize = -1;
            }
          }
        }
      } else if (BasisClient::strcasecmp(key, "CSE") == 0) {
        cse = true;
      } else if (BasisClient::strcasecmp(key, "FLUSH") == 0) {
        flush =
            !(hasValue && (BasisClient::strcasecmp(value, "OFF") == 0 || BasisClient::strcasecmp(value, "NONE") == 0));
      } else if (BasisClient::strcasecmp(key, "SIZE") == 0) {
        if (hasValue) {
          fileSizeLimit = BasisClient::strcasecmp(value, "UNLIMITED") == 0
                              ? 0
                              : limitedFileSize(strtosize(value, std::strlen(value)));
        }
      } else if (BasisClient::strcasecmp(key, "OFF") == 0 || BasisClient::strcasecmp(key, "NONE") == 0) {
        // Drops everything set so far, but parsing goes on: "OFF,SQL=INFO" traces SQL, while
        // "SQL=INFO,OFF" traces nothing.
        reset();
      }
    }
  }
  _initTraceFlagsNumber();
}

// Builds the word from zero in a fixed order in which later steps overwrite the nibbles of earlier
// ones. Zero levels are skipped, so they do not clear what a switch has set: "c" alone gives
// 0x000F00F0, and "c:d4" gives 0x000F004F.
void TraceFlags::_initTraceFlagsNumber() noexcept {
  std::uint32_t word = 0;
  if (cSwitch) {
    word = 0x000F00F0u;
  }
  if (cse) {
    setTraceFlagsSeverityLevel(word, Trace::Cse, 15);
    // Sets Cse, Application, Debug and MethodCall to 15; the debug step below then puts the actual
    // debug level into its nibble.
    if (debugLevel != 0) word = 0xF00F00FFu;
  }
  if (apiLevel != 0) setTraceFlagsSeverityLevel(word, Trace::Api, apiLevel);
  if (sqlLevel != 0) {
    setTraceFlagsSeverityLevel(word, Trace::Sql, sqlLevel);
    // Distribution follows SQL unless it has a level of its own. The step for distributionLevel
    // must therefore stay after this one: "a4:D2" ends with distribution 2.
    setTraceFlagsSeverityLevel(word, Trace::Distribution, sqlLevel);
  }
  if (debugLevel != 0) {
    setTraceFlagsSeverityLevel(word, Trace::MethodCall, 15);
    setTraceFlagsSeverityLevel(word, Trace::Debug, debugLevel);
    setTraceFlagsSeverityLevel(word, Trace::Application, 15);
  }
  if (distributionLevel != 0) setTraceFlagsSeverityLevel(word, Trace::Distribution, distributionLevel);
  if (packetTrace) setTraceFlagsSeverityLevel(word, Trace::Packet, 15);
  levelWord = word;
}

// Fields read from "d:a4:p1024" come out as "d15:a4:p1024" with levels and as "d:a:p1024" without.
// Leaving out the levels also drops "F", but sizes and error codes are still written.
mion::string TraceFlags::toString(bool withLevels) const {
  mion::string out(clientlib_allocator());
  // 32 bytes hold a 64-bit number in decimal with its sign and terminator, at most 21 bytes.
  char number[32];
  auto item = [&](const char* letter) {
    if (!out.empty()) out.append(":");
    out.append(letter);
  };
  auto num = [&](long long value) {
    std::snprintf(number, sizeof(number), "%lld", value);
    out.append(number);
  };
  auto leveled = [&](const char* letter, int level) {
    if (level == 0) return;
    item(letter);
    if (withLevels) num(level);
  };
  if (cSwitch) item("c");
  leveled("A", apiLevel);
  leveled("d", debugLevel);
  if (cse) item("C");
  leveled("D", distributionLevel);
  leveled("a", sqlLevel);
  if (zSwitch) item("z");
  if (withLevels && flush) item("F");
  if (gValue != 0) {
    item("G");
    num(gValue);
  }
  if (packetTrace) {
    item("p");
    if (packetTraceSize >= 0) num(packetTraceSize);
  }
  if (fileSizeLimit > 0) {
    item("s");
    num(fileSizeLimit);
  }
  if (stopOnError) {
    item("e");
    num(stopOnErrorCode);
    if (stopOnErrorCount != 0) {
      out.append("/");
      num(stopOnErrorCount);
    }
  }
  if (onlyOnError) {
    item("E");
    for (int i = 0; i < onlyOnErrorCodeCount; ++i) {
      if (i > 0) out.append(",");
      num(onlyOnErrorCodes[i]);
    }
    out.append("/");
    num(static_cast<long long>(onlyOnErrorBufferSize));
    out.append("/");
    num(onlyOnErrorLimit);
  }
  return out;
}

}  // namespace VELQOR
