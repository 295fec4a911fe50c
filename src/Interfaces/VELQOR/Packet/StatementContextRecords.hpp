#pragma once
// Where the records of a reply's STATEMENT CONTEXT part lie that the
// connection and the statement read from it, from one walk: the sequence info,
// the schema, the routing flag and the reconnect wait for the connection, the
// three server statistics for the statement.

#include "api/Communication/Protocol/OptionParts.hpp"

namespace VELQOR {

struct StatementContextRecords {
  enum Record : unsigned {
    SequenceInfo,    // key 1
    ProcessingTime,  // key 2
    Schema,          // key 3
    Flags,           // key 4
    ReconnectWait,   // key 6
    CPUTime,         // key 7
    MemoryUsage,     // key 8
    Count
  };
  // The first record of each key (option 0: none), as a search for the key
  // from the first record finds it.
  Communication::Protocol::OptionKeyIndex::Position at[Count];
  // The three statistics as an 8-byte read of their records gives them: 0
  // when absent or cut off. Taken in the same walk: every reply carries them
  // and several readers want them.
  long long processingTime = 0;
  long long cpuTime = 0;
  long long memoryUsage = 0;
  // The value of the first sequence info record as a string read gives it
  // (null when absent, empty or cut off).
  const unsigned char* sequenceInfo = nullptr;
  unsigned sequenceInfoLength = 0;
  // The part has data bytes.
  bool hasData = false;

  void read(Communication::Protocol::StatementContextPart& part);
};

}  // namespace VELQOR
