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

  void read(Communication::Protocol::StatementContextPart& part);
};

}  // namespace VELQOR
