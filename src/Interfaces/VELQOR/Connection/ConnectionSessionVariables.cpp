// Session variables a session learned, passed on to the connection's other
// sessions through the session variable cache.

#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/SessionVariableIntake.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace VELQOR {

namespace {

// A session without a delta of its own still must not be told its own news:
// an empty stand-in that no cached delta can be.
const SessionVariableCacheDelta& deltaOf(const PhysicalConnection& pc, const SessionVariableCacheDelta& none) {
  const SessionVariableCacheDelta* delta = pc.getVariableCacheDelta();
  return delta != nullptr ? *delta : none;
}

}  // namespace

VELQOR_Retcode Connection::updateSessionVariableCache(PhysicalConnection& pc,
                                                      const Communication::Protocol::Segment& reply, Error&) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::updateSessionVariableCache");
  if (reply.isEmpty()) return trace_return_1(VELQOR_OK, frame);
  const SessionVariableCacheDelta none(*allocator);
  cacheSessionVariablesFromReply(m_sessionVariableCache, &reply, deltaOf(pc, none), tracer);
  return trace_return_1(VELQOR_OK, frame);
}

VELQOR_Retcode Connection::setCurrentSchemaInSessionVariableCache(PhysicalConnection& pc, Error&) {
  const SessionVariableCacheDelta none(*allocator);
  cacheCurrentSchema(m_sessionVariableCache, m_currentschema, deltaOf(pc, none));
  return VELQOR_OK;
}

}  // namespace VELQOR
