#pragma once
// Session-variable changes a session learned (from a reply, or the current
// schema it was told) passed on to every other session of the connection.

#include "Interfaces/VELQOR/Connection/SessionVariableCache.hpp"

namespace Communication::Protocol {
class Segment;
}

namespace VELQOR {

class EncodedString;
class Tracer;

// Reads the SESSION VARIABLE part of the reply (none: nothing happens) into
// the cache; `except` is the delta of the session that carried the reply. A
// NULL value unsets the variable; a missing or NULL name, or a missing value,
// ends the reading.
void cacheSessionVariablesFromReply(SessionVariableCache& cache, const Communication::Protocol::Segment* reply,
                                    const SessionVariableCacheDelta& except, Tracer* tracer);

// The current schema as variable "_SYS_DEFAULT_SCHEMA" in CESU-8.
void cacheCurrentSchema(SessionVariableCache& cache, const EncodedString& schema,
                        const SessionVariableCacheDelta& except);

}  // namespace VELQOR
