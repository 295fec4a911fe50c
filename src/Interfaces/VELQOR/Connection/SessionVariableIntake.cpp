/*
 * Feeds what one session learned about its variables into the connection's cache. Replies are read
 * as a run of name and value pairs, each forwarded as a set or an unset; the current schema is
 * forwarded as an ordinary set under a fixed name. Strings are built on the cache's allocator.
 */
#include "Interfaces/VELQOR/Connection/SessionVariableIntake.hpp"

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace VELQOR {

using Communication::Protocol::PartKind;
using Communication::Protocol::PartKindEnum;

void cacheSessionVariablesFromReply(SessionVariableCache& cache, const Communication::Protocol::Segment* reply,
                                    const SessionVariableCacheDelta& except, Tracer* tracer) {
  if (reply == nullptr) {
    return;
  }
  const Communication::Protocol::SessionVariablePart part(reply->FindPart(PartKind(PartKindEnum::SessionVariable)));
  if (part.isEmpty()) {
    return;
  }
  if (Network::TraceStream* os = Network::traceAt(tracer, Trace::Sql, Trace::DebugLevel)) {
    *os << "CACHING SET/UNSET/CHANGED SESSION VARIABLES";
    Network::endTraceLine(*os);
  }
  mion::allocator& alloc = cache.getAllocator();
  unsigned offset = 0;
  // Each argument is one pair. Both reads advance the shared offset, so name and value must be
  // read in this order. Pairs forwarded before an early return stay in effect.
  for (int i = 0; i < part.getArgumentCount(); ++i) {
    unsigned nameLength = 0;
    const unsigned char* name = part.getNextVariableLengthString(offset, nameLength);
    if (name == nullptr) {
      return;  // missing, damaged or NULL
    }
    unsigned valueLength = 0;
    const unsigned char* value = part.getNextVariableLengthString(offset, valueLength);
    // The length is passed explicitly because the text in the part is delimited by its length, not
    // by a terminator.
    const mion::string nameText(reinterpret_cast<const char*>(name), nameLength, alloc);
    if (value != nullptr) {
      const mion::string valueText(reinterpret_cast<const char*>(value), valueLength, alloc);
      cache.cacheVariableSet(nameText, valueText, except);
    } else if (valueLength == Communication::Protocol::Part::NullFieldLength) {
      cache.cacheVariableUnset(nameText, except);
    } else {
      return;
    }
  }
}

void cacheCurrentSchema(SessionVariableCache& cache, const EncodedString& schema,
                        const SessionVariableCacheDelta& except) {
  mion::allocator& alloc = cache.getAllocator();
  mion::string text(alloc);
  schema.convert(text, VELQOR_StringEncodingType::CESU8);
  cache.cacheVariableSet(mion::string("_SYS_DEFAULT_SCHEMA", alloc), text, except);
}

}  // namespace VELQOR
