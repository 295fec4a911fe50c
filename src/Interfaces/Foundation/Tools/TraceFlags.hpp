#pragma once
// Parsed client trace options. Two text forms come in: the compact form
// ("d:a4:p1024", the exchange form of the shared memory and the user store)
// and the verbose form ("SQL=INFO,PACKET=1M", what people write). Both end in
// one record whose level word (eight 4-bit category levels) is the only thing
// the hot paths read.

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

namespace Trace {

// The bit shift of the category's nibble in the level word.
enum Type : int {
  MethodCall = 0,
  Debug = 4,
  Packet = 8,
  Sql = 12,
  Application = 16,
  Api = 20,
  Distribution = 24,
  Cse = 28
};

enum Level : int { None = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, DebugLevel = 15 };

// Copies the level's name (strncpy semantics); unknown levels are "NONE".
void getTraceLevelName(int level, char* buffer, std::size_t length);
// Name of a category in the trace header, by shift/4; "Invalid Trace" past the table.
const char* getTraceCategoryName(int type);
// The categories in the order the trace header lists them.
void getTraceCategories(mion::vector<Type>& categories);

}  // namespace Trace

class TraceFlags {
 public:
  static constexpr int MaxOnErrorCodes = 1000;
  static constexpr std::uint64_t DefaultOnErrorBufferSize = 102400;

  TraceFlags() noexcept { reset(); }
  TraceFlags(const char* text, bool compact) noexcept;

  void reset() noexcept;
  // Parse over the current fields, then recompute the level word.
  void InitFlagsFromCompactString(const char* text) noexcept;
  void InitFlagsFromVerboseString(const char* text) noexcept;
  // The compact form; levels only when withLevels.
  mion::string toString(bool withLevels) const;
  void _initTraceFlagsNumber() noexcept;

  static bool isTraceFlagLevelEnabled(std::uint32_t word, Trace::Type type, int level) noexcept {
    return static_cast<int>((word >> type) & 15u) >= level;
  }
  static bool isTraceFlagEnabled(std::uint32_t word, Trace::Type type) noexcept { return ((word >> type) & 15u) != 0; }
  // The test of every traced method: INFO or DEBUG.
  static bool isTraceAtLeastInfo(std::uint32_t word, Trace::Type type) noexcept { return (word & (12u << type)) != 0; }
  static int extractTraceSeverityLevel(std::uint32_t word, Trace::Type type) noexcept {
    return static_cast<int>((word >> type) & 15u);
  }
  static std::uint32_t parseTraceLevelFlag(Trace::Type type, int level) noexcept {
    return (static_cast<std::uint32_t>(level) & 15u) << type;
  }
  static void setTraceFlagsSeverityLevel(std::uint32_t& word, Trace::Type type, int level) noexcept {
    word = (word & ~(15u << type)) | parseTraceLevelFlag(type, level);
  }
  static int parseSeverityLevel(const char* text) noexcept;
  // A size with an optional K/M/G unit and "B"; -1 for bad text.
  static long long strtosize(const char* text, std::size_t maxLength) noexcept;

  bool cSwitch;
  int apiLevel;
  int debugLevel;
  int gValue;
  bool packetTrace;
  int sqlLevel;
  int distributionLevel;
  long long packetTraceSize;
  long long fileSizeLimit;
  bool stopOnError;
  bool onlyOnError;
  int stopOnErrorCode;
  int stopOnErrorCount;
  int onlyOnErrorCodes[MaxOnErrorCodes];
  int onlyOnErrorCodeCount;
  int onlyOnErrorLimit;
  std::uint64_t onlyOnErrorBufferSize;
  bool zSwitch;
  bool cse;
  bool flush;
  std::uint32_t levelWord;
};

}  // namespace VELQOR
