// Which session carries a request: the session of the statement's volume
// (opened on demand), a session on the secondary site for read work that may
// go there (hint-based routing, with back-off), or one on the site the
// application forces. Every operation answers with a client connection id,
// 0 when none could be had, with the reason in the given error object.

#include <cstdio>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/IdlePing.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;

// Has two uses: a volume id equal to it means no volume is known, and as a mask it keeps the low
// 24 bits. The value survives its own mask, so an unknown volume stays unknown.
constexpr std::uint32_t NoVolume = 0x00FFFFFFu;

// An anchor or target without a site type counts as primary, so the routing tests below also work
// when no site type is set.
bool isNoneOrPrimary(SiteType type) noexcept { return type == SiteType::None || type == SiteType::Primary; }

// Keeps the volume and swaps the site, dropping bits above the low 24: 0x01000003 becomes volume 3
// on the primary site.
SiteTypeVolumeID primaryTarget(std::uint32_t volume) noexcept { return {volume & NoVolume, SiteType::Primary}; }

// The candidate at position `index` of the set, stepping from its start.
const SiteTypeVolumeID& candidateAt(const Connection::SiteTypeVolumeIDSet& candidates, std::uint32_t index) {
  // There is no check against the end, so index must be below the size of the set. Index 2 takes
  // two steps and yields the third entry.
  auto it = candidates.begin();
  for (std::uint32_t i = 0; i < index; ++i) ++it;
  return *it;
}

}  // namespace

// All four conditions must hold: a replication protocol version other than 0, an isolation level
// of 0 or 1, a transaction that is not in the write state, and a topology that is in use. Callers
// that get false send the work to the primary site instead.
bool Connection::shouldHintBasedRoute() const {
  return m_systemReplicationProtocolVersion != 0 && getTransactionIsolation() <= 1 &&
         m_transaction.getState() != Transaction::WRITE_TRANSACTION && !m_ignoreTopology;
}

// The answer depends on where the anchor session sits, not on the target alone. A secondary target
// seen from a secondary anchor is not a routed one.
bool Connection::isRoutedFromPrimaryToSecondary(const SiteTypeVolumeID& target) const {
  return target.siteType == SiteType::Secondary && isNoneOrPrimary(anchorSiteType_());
}

// Mirror of the test above. The two can't both hold, since one needs a secondary target and the
// other excludes it; both are false when anchor and target are on the same kind of site.
bool Connection::isRoutedFromSecondaryToPrimary(const SiteTypeVolumeID& target) const {
  return isNoneOrPrimary(target.siteType) && anchorSiteType_() == SiteType::Secondary;
}

// A missing timer counts as ready, because backOffHintRouting_ creates it only when an attempt has
// failed.
bool Connection::isSecondaryReady() const { return !m_backOffTimer || m_backOffTimer->isRetryOk(); }

void Connection::updateTimerSuccessHintRouted() {
  // The timer object is kept after a success and only reset. Without an earlier failure there is
  // none, and nothing to do.
  if (m_backOffTimer) m_backOffTimer->reset();
}

void Connection::updateTimerFailedHintRouted() { backOffHintRouting_(); }

void Connection::backOffHintRouting_() {
  if (!m_backOffTimer) {
    new (mion::sharedptr_mem_ref(m_backOffTimer), *allocator) BackOffTimer(m_connectProperties);
  }
  // Tested again after the creation, so a pointer that is still empty just means no back-off is
  // recorded.
  if (m_backOffTimer) m_backOffTimer->backOff();
}

void Connection::traceSecondaryNotReady_() const {
  if (Ostream* os = traceStream_()) {
    *os << "The secondary site is not ready (recently was unreachable or failed with a communication error),"
        << "falling back to the primary site ";
    mion::endl(*os);
  }
}

// Decides whether a request on the given session may be moved to another one. The session must not
// be the last one that executed as a write member of the transaction, and the isolation level must
// be exactly 1; level 0, which shouldHintBasedRoute accepts, is refused here.
bool Connection::isSecondarySessionFallbackPossible(int connectionId, P::MessageTypeEnum messageType,
                                                    bool receiveFailed, const ExecutionFlags& flags) const {
  // Nor for the session of an open X/Open branch: what runs elsewhere runs outside it.
  if (!m_secondarySessionFallback || m_transaction.islastExecutedWriteTransactionMember(connectionId) ||
      getTransactionIsolation() != 1 || (m_xaOpen && connectionId == m_xaBranch.session())) {
    return false;
  }
  // The choice turns on whether repeating the request could run it twice. Once receiving has
  // failed the server may already have executed it, so a direct execution is then not moved, while
  // preparing and closing requests can be moved either way.
  switch (messageType) {
    case P::MessageTypeEnum::ExecuteDirect:
      return !receiveFailed;
    case P::MessageTypeEnum::Prepare:
    case P::MessageTypeEnum::CloseResultSet:
    case P::MessageTypeEnum::DropStatementId:
      return true;
    case P::MessageTypeEnum::Execute:
      // After a failed receive an execution is moved only if the caller has allowed it through the
      // flag.
      return !receiveFailed || flags.has(ExecutionFlags::receiveFallbackAllowed);
    default:
      return false;
  }
}

// Finds the session for the same volume on the primary site. Below statement distribution the
// volume plays no part and the primary session serves everything.
int Connection::getPrimarySiblingConnection(std::uint32_t volume) {
  if (static_cast<int>(m_distributionMode) < static_cast<int>(P::DistributionMode::Statement)) {
    return getPrimaryConnection();
  }
  // getOrOpenConnection and openConnection call back into this method only for secondary targets.
  // This target is a primary one, so the mutual calls end here.
  const int id = getOrOpenConnection(primaryTarget(volume));
  if (id == 0) return getPrimaryConnection();
  // Joined as a non-update command, and a failure to join goes to the connection's own m_error,
  // since this method is given no error object.
  return joinToCurrentTransaction(id, false, m_error);
}

// Resolves one target to a session that has joined the current transaction. The checks run from
// cheap to costly: no distribution and no replication, then no volume, then a hint route that is
// not allowed now, and only then a lookup or open. A null fallback sends the message about a
// failed open to error; otherwise it goes to fallback and error is left for the join.
int Connection::selectPhysicalConnection(const SiteTypeVolumeID& target, bool isUpdateCommand, Error& error,
                                         Error* fallback) {
  const bool distributing = static_cast<int>(m_distributionMode) >= static_cast<int>(P::DistributionMode::Statement);
  if (!distributing && m_systemReplicationProtocolVersion == 0) return getPrimaryConnection();
  if (target.volumeId == NoVolume) return getPrimaryConnection();
  const bool hint = isRoutedFromPrimaryToSecondary(target);
  // Read work that may not go to the secondary now still keeps its volume: a secondary target of
  // volume 3 becomes volume 3 on the primary site.
  if (hint && !shouldHintBasedRoute()) return getPrimarySiblingConnection(target.volumeId);
  if (distributing || hint) {
    const int id = getOrOpenConnection(target, fallback != nullptr ? fallback : &error);
    // A failed open does not fail the request; it runs on the primary session, and the reason
    // stays in the object passed above.
    if (id == 0) return getPrimaryConnection();
    return joinToCurrentTransaction(id, isUpdateCommand, error);
  }
  // Reached with replication on but no statement distribution, when the target is not a route to
  // the secondary site.
  return getPrimaryConnection();
}

// Picks one of several candidates by the configured strategy. The caller keeps locationIndex
// between calls, as two of the strategies carry their position in it. An empty set is answered
// here, so the strategies can rely on at least one entry.
int Connection::selectPhysicalConnection(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                         bool isUpdateCommand, Error& error) {
  const bool distributing = static_cast<int>(m_distributionMode) >= static_cast<int>(P::DistributionMode::Statement);
  if ((!distributing && m_systemReplicationProtocolVersion == 0) || candidates.size() == 0) {
    return getPrimaryConnection();
  }
  bool fallbackToPrimary = false;
  // The first candidate decides for the whole set whether this is a hint route. If such a route is
  // not allowed now, the strategies still choose among the candidates but turn the chosen one into
  // its primary counterpart.
  if (isRoutedFromPrimaryToSecondary(*candidates.begin())) {
    fallbackToPrimary = !shouldHintBasedRoute();
  } else if (!distributing) {
    return getPrimaryConnection();
  }
  switch (m_partitionSelectStrategy) {
    case ROUNDROBIN:
      return selectPhysicalConnectionRoundRobin(candidates, locationIndex, isUpdateCommand, error, fallbackToPrimary);
    case SELECTONE:
      return selectPhysicalConnectionSelectOne(candidates, locationIndex, isUpdateCommand, error, fallbackToPrimary);
    default:
      return selectPhysicalConnectionFirstFit(candidates, locationIndex, isUpdateCommand, error, fallbackToPrimary);
  }
}

void Connection::nextRandomLocationIndex(std::uint32_t& locationIndex, const SiteTypeVolumeIDSet& candidates) {
  const std::uint32_t count = static_cast<std::uint32_t>(candidates.size());
  // Callers never pass an empty set.
  if (count == 0) ::Diagnose::AssertError::triggerAssert("amin < amax", __FILE__, __LINE__);
  // The remainder gives a position from 0 to count - 1; with 3 candidates a random 7 gives
  // position 1. An empty set would divide by zero, hence the assertion before it.
  locationIndex = m_random.uRand0() % count;
}

// Starts at a random candidate and then moves one further with each call. The index left for the
// caller is the next one to use, not the one just used.
int Connection::selectPhysicalConnectionRoundRobin(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                                   bool isUpdateCommand, Error& error, bool fallbackToPrimary) {
  const std::uint32_t count = static_cast<std::uint32_t>(candidates.size());
  if (locationIndex == NoLocationIndex) {
    nextRandomLocationIndex(locationIndex, candidates);
  } else if (locationIndex >= count) {
    // The set may have become smaller since the index was stored, so a position past its end
    // starts again at the front.
    locationIndex = 0;
  }
  const SiteTypeVolumeID& candidate = candidateAt(candidates, locationIndex);
  // Advanced only after the candidate has been taken. With 3 candidates, index 2 uses the last one
  // and leaves 0 for the next call.
  locationIndex = locationIndex + 1 < count ? locationIndex + 1 : 0;
  const SiteTypeVolumeID target = fallbackToPrimary ? primaryTarget(candidate.volumeId) : candidate;
  return selectPhysicalConnection(target, isUpdateCommand, error);
}

int Connection::selectPhysicalConnectionSelectOne(const SiteTypeVolumeIDSet& candidates, std::uint32_t& locationIndex,
                                                  bool isUpdateCommand, Error& error, bool fallbackToPrimary) {
  // The index is drawn once and then left alone, so later calls stay with the same position until
  // the set becomes too small for it and a new one is drawn.
  if (locationIndex >= candidates.size()) nextRandomLocationIndex(locationIndex, candidates);
  const SiteTypeVolumeID& candidate = candidateAt(candidates, locationIndex);
  const SiteTypeVolumeID target = fallbackToPrimary ? primaryTarget(candidate.volumeId) : candidate;
  return selectPhysicalConnection(target, isUpdateCommand, error);
}

int Connection::selectPhysicalConnectionFirstFit(const SiteTypeVolumeIDSet& candidates, std::uint32_t&,
                                                 bool isUpdateCommand, Error& error, bool fallbackToPrimary) {
  auto targetOf = [fallbackToPrimary](const SiteTypeVolumeID& candidate) {
    return fallbackToPrimary ? primaryTarget(candidate.volumeId) : candidate;
  };
  // The first pass looks only for sessions that are already open, so an open session to a later
  // candidate wins over opening one to an earlier candidate.
  for (const SiteTypeVolumeID& candidate : candidates) {
    const SiteTypeVolumeID target = targetOf(candidate);
    if (m_physicalConnections.getConnectionBySiteTypeVolumeID(target, m_multipleSites) != 0) {
      return selectPhysicalConnection(target, isUpdateCommand, error);
    }
  }
  for (const SiteTypeVolumeID& candidate : candidates) {
    const SiteTypeVolumeID target = targetOf(candidate);
    // The second pass opens sessions in set order and stops at the first success. The id is not
    // returned directly: going through selectPhysicalConnection looks the session up and joins it
    // to the transaction.
    if (openConnection(target, error, false) != 0) return selectPhysicalConnection(target, isUpdateCommand, error);
  }
  return getPrimaryConnection();
}

// Finds or opens a session on exactly the site asked for. Unlike the hint routes, a site that
// can't be used is answered with 0 and an error rather than with the primary session.
int Connection::selectPhysicalConnectionForceRouted(Error& error, std::uint8_t siteId) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::selectPhysicalConnectionForceRouted");
  if (!canDoForceRoute()) {
    // The first reason that holds; none of them when only the topology is ignored (error 0).
    error.setRuntimeError(*this, static_cast<ErrorCode>(getForceRoutedErrorCode()));
    return trace_return_1(0, frame);
  }
  auto copySiteMap = [this]() {
    m_siteTypes.clear();
    for (const auto& entry : m_systemInfo.siteTypeMap) m_siteTypes.insert(entry.first, entry.second);
  };
  copySiteMap();
  if (m_siteTypes.find(siteId) == m_siteTypes.end()) {
    error.setRuntimeError(*this, ERR_FORCE_ROUTING_INVALID_SITE);
    return trace_return_1(0, frame);
  }
  std::uint32_t volume = NoVolume;
  // The forced session is to serve the same volume as the primary session. If that one is not
  // found or has no location, the volume stays NoVolume.
  if (const PhysicalConnection* primary = m_physicalConnections.findConnection(getPrimaryConnection())) {
    if (primary->getLocation()) volume = primary->getLocation()->siteVolumeId.volumeId();
  }
  // Copied afresh, which is why the site is looked up again instead of keeping the earlier
  // iterator. A site that is gone by now yields SiteType::None.
  copySiteMap();
  const auto site = m_siteTypes.find(siteId);
  const SiteType siteType = site != m_siteTypes.end() ? site->second : SiteType::None;
  const SiteTypeVolumeID target{volume, siteType};
  const SiteType anchor = anchorSiteType_();
  // The anchor already sits on a site of the wanted type, so there is nothing to open.
  if ((siteType == SiteType::Primary && anchor == SiteType::Primary) ||
      (siteType == SiteType::Secondary && anchor == SiteType::Secondary)) {
    return trace_return_1(getPrimaryConnection(), frame);
  }
  int id = m_physicalConnections.getConnectionBySiteTypeVolumeID(target, m_multipleSites);
  if (id == 0) {
    id = openConnection(target, error, true);
    // Stays 0xFF if no opened session with a location is found, and then differs from any other
    // site id asked for.
    std::uint32_t openedSite = 0xFFu;
    if (const PhysicalConnection* opened = m_physicalConnections.findConnection(id)) {
      if (opened->getLocation()) openedSite = opened->getLocation()->siteVolumeId.siteId();
    }
    // The open is made by site type and volume, not by site id, so it may end on another site of
    // the same type. That is refused.
    if (openedSite != siteId) {
      error.setRuntimeError(*this, ERR_FORCE_ROUTING_INVALID_SITE);
      return trace_return_1(0, frame);
    }
  }
  if (Ostream* os = traceStream_()) {
    *os << "  CONNECTION FOR FORCE ROUTED: ";
    mion::endl(*os);
    *os << "  SITE ID             : " << static_cast<unsigned>(siteId);
    mion::endl(*os);
    *os << "  SITE TYPE VOLUME ID : " << target;
    mion::endl(*os);
    *os << "  CONNECTION ID       : " << id;
    mion::endl(*os);
  }
  return trace_return_1(id, frame);
}

void Connection::warnRoutingFallback(const SiteTypeVolumeID& target, Error& error) {
  char why[1024] = "";
  // The text is copied before the clear below, which would otherwise take it away. Anything beyond
  // 1023 characters is cut off.
  if (error.getErrorCount() != 0) std::snprintf(why, sizeof why, "%s", error.getErrorText());
  error.clear();
  error.setRuntimeError(*this, ERR_ROUTING_FALLBACK, siteTypeName(target.siteType), int(target.volumeId & NoVolume),
                        why);
}

// Returns an open session for the target or opens one. The result may belong to another site:
// during back-off, or after a failed hint route, it is the primary session of the same volume. The
// caller still has to join it to the transaction.
int Connection::getOrOpenConnection(const SiteTypeVolumeID& target, Error* fallback) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::getOrOpenConnection");
  const bool hintTarget = isRoutedFromPrimaryToSecondary(target);
  if (hintTarget && !isSecondaryReady()) {
    traceSecondaryNotReady_();
    return trace_return_1(getPrimarySiblingConnection(target.volumeId), frame);
  }
  // Read before the open, so that afterwards a higher id marks a session numbered since then: with
  // counter 4, id 5 is new and id 3 was there before.
  const int counter = m_physicalConnectionCounter.load();
  int id = m_physicalConnections.getConnectionBySiteTypeVolumeID(target, m_multipleSites);
  if (id != 0) return trace_return_1(id, frame);
  {
    // The open reports into its own object, so a failure that is covered by a fallback doesn't
    // reach the caller as an error. Only the rewritten fallback message is passed on.
    Error discarded(*allocator);
    id = openConnection(target, discarded, false);
    // An anchor on the secondary site keeps off the primary by design: no fallback to tell.
    if (id == 0 && fallback != nullptr && !isRoutedFromSecondaryToPrimary(target)) {
      warnRoutingFallback(target, discarded);
      fallback->add(discarded);
    }
  }
  if (id == 0) return trace_return_1(0, frame);
  SiteType registered = SiteType::None;
  if (const PhysicalConnection* pc = m_physicalConnections.findConnection(id); pc != nullptr && pc->getLocation()) {
    registered = pc->getLocation()->siteVolumeId.siteType;
  }
  // The site type is read from the session's location after the open, because the id may be that
  // of a fallback session rather than of the target.
  if (registered != target.siteType) {
    // The open fell back to another session.
    closeAllHintRouted_();
    // A session opened just now for a target that is not hint-routed is on the wrong kind of site
    // and is dropped. An older one may be in use elsewhere and is kept.
    if (id > counter && !hintTarget) {
      removePhysicalConnection_(id);
      return trace_return_1(getPrimaryConnection(), frame);
    }
  }
  return trace_return_1(id, frame);
}

// Opens, authenticates and registers a new session. The preconditions are checked before any
// network work, and the session is added to m_physicalConnections only after the reply, the
// database id and the topology have been accepted. forceRouted matters only for a route to the
// secondary site, where it skips the back-off and the fallback.
int Connection::openConnection(const SiteTypeVolumeID& target, Error& error, bool forceRouted) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::openConnection");
  bool hintRouted = false;
  // A hint-routed attempt that fails backs off and answers with the session
  // of the same volume on the primary site; any other answers 0.
  auto fail = [&]() {
    if (!hintRouted) return 0;
    backOffHintRouting_();
    return getPrimarySiblingConnection(target.volumeId);
  };
  try {
    if (m_systemInfo.locations.empty()) {
      error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
      return trace_return_1(0, frame);
    }
    PhysicalConnection* anchor = m_physicalConnections.findConnection(m_physicalConnections.m_anchorConnectionId);
    if (anchor == nullptr || !anchor->isConnected()) {
      error.setRuntimeError(*this, ERR_CONNECTION_FAILED, "secondary connect", "no anchor connection");
      return trace_return_1(0, frame);
    }
    const bool toSecondary = isRoutedFromPrimaryToSecondary(target);
    SessionVariableCache::DeltaPointer delta;
    // A session on the secondary site gets a variable delta of its own, copied from
    // m_sessionVariableDelta if there is one. Other sessions share the anchor's delta, which is
    // why a connected anchor is required above.
    if (toSecondary) {
      delta = m_sessionVariableDelta ? m_sessionVariableCache.createDeltaCopy(*m_sessionVariableDelta)
                                     : m_sessionVariableCache.createDelta();
    } else {
      delta = anchor->shareVariableCacheDelta();
    }
    if (toSecondary) {
      if (!forceRouted) {
        // Set before the remaining steps, as fail() reads it by reference: from here on a failure
        // that goes through fail() starts the back-off and answers with a primary session.
        hintRouted = true;
        // Checked here as well as in getOrOpenConnection, because the first-fit strategy calls
        // this method directly.
        if (m_backOffTimer && !m_backOffTimer->isRetryOk()) {
          traceSecondaryNotReady_();
          return trace_return_1(getPrimarySiblingConnection(target.volumeId), frame);
        }
      }
    } else if (isRoutedFromSecondaryToPrimary(target)) {
      error.setRuntimeError(*this, ERR_FORCE_ROUTING_INVALID_SITE);
      return trace_return_1(0, frame);
    } else {
      const SiteVolumeID& own = m_physicalConnections.m_anchorSiteVolumeId;
      // The anchor's own site type and volume are refused, since that session exists already and
      // is not replaced by this method.
      if (target == SiteTypeVolumeID{own.volumeId(), own.siteType}) {
        error.setRuntimeError(*this, ERR_CONNECTION_FAILED, "reconnect", "Cannot reconnect anchor connection");
        return trace_return_1(0, frame);
      }
    }
    // Only a route to the secondary site is hint-routed or force-routed.
    const bool forceRoutedAttempt = toSecondary && forceRouted;
    const bool routedAway = hintRouted || forceRoutedAttempt;
    // Lookups go by site type and volume, so a second session for the same pair would make their
    // answer ambiguous.
    if (m_physicalConnections.getConnectionBySiteTypeVolumeID(target, m_multipleSites) != 0) {
      error.setRuntimeError(*this, ERR_INTERNAL_ERROR,
                            "Attempt to open multiple physical connections to the same SiteType and VolumeID");
      return trace_return_1(0, frame);
    }
    const mion::smart_ptr<Location> location = m_systemInfo.getLocation(target);
    if (!location) {
      error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
      return trace_return_1(fail(), frame);
    }

    const int id = nextPhysicalConnectionId();
    mion::shared_ptr<PhysicalConnection> pc;
    new (mion::sharedptr_mem_ref(pc), *allocator)
        PhysicalConnection(id, *this, m_environment->getLocationManager(), location, delta, routedAway, error);
    // Construction can fail in two ways, by leaving the pointer empty or by filling error, so both
    // are tested before pc is used.
    if (!pc || static_cast<bool>(error)) return trace_return_1(fail(), frame);
    if (m_tracer) pc->setConnTracer(m_tracer);
    updateSystemReplicationAnchorSystemType();

    // The node connect timeout takes precedence when it is not 0. One watch serves both the open
    // and the authentication, so they share a single time limit.
    const StopWatch watch(m_nodeConnectTimeout != 0 ? m_nodeConnectTimeout : m_connectTimeout);
    // An abort of the call ends this open too, wherever it waits; the
    // session is not held for abort beyond its open.
    watchConnect_(pc);
    const VELQOR_Retcode opened = pc->open(*this, error, watch, true);
    // Cleared before the result is tested, so that a failed open is released as well.
    watchConnect_(mion::shared_ptr<PhysicalConnection>());
    if (opened != VELQOR_OK) return trace_return_1(fail(), frame);
    if (Ostream* os = traceStream_()) {
      *os << "::DISTRIBUTED CONNECT " << currenttime << " [" << static_cast<const void*>(this) << "]";
      mion::endl(*os);
      if (hintRouted) {
        *os << "  (CONNECTION FOR HINT BASED ROUTING)";
        mion::endl(*os);
      } else if (forceRoutedAttempt) {
        *os << "  (CONNECTION FOR FORCE ROUTING)";
        mion::endl(*os);
      }
      *os << "  SERVER            : " << *location;
      mion::endl(*os);
      *os << "  CONNECTION HANDLE : [" << static_cast<const void*>(pc.get()) << "]";
      mion::endl(*os);
      *os << "  PACKET SIZE       : " << pc->packetSize;
      mion::endl(*os);
    }

    auto authenticationFailed = [&]() {
      if (Ostream* os = traceStream_()) {
        *os << "AUTHENTICATION FAILED " << (error.getErrorCount() != 0 ? error.getErrorCode() : 0) << " / "
            << (error.getErrorCount() != 0 ? error.getErrorText() : "");
        mion::endl(*os);
      }
      return fail();
    };
    ReplyPacket reply;
    // The cookie is passed with a length of 32 only if its first byte is not 0; otherwise the
    // length is 0 and it counts as absent.
    if (pc->authenticate(*this, m_userName, m_password.get(), m_sessionCookie, m_sessionCookie[0] != 0 ? 32 : 0, reply,
                         watch, error, routedAway, nullptr, nullptr) != VELQOR_OK) {
      return trace_return_1(authenticationFailed(), frame);
    }
    // Set only after the authentication, which runs under the connect watch.
    if (m_communicationTimeout != 0) pc->setCommunicationTimeout(m_communicationTimeout);
    if (reply.isEmpty()) return trace_return_1(authenticationFailed(), frame);
    const P::ReplySegment first = reply.GetFirstSegment();
    if (ReplySegment(first, *this).getSQLError(error)) {
      // The error count is tested first, so the severity is read only when there is an entry.
      // Anything but a warning ends the attempt.
      if (error.getErrorCount() == 0 || error.getSeverity() != SeverityWarning) {
        return trace_return_1(authenticationFailed(), frame);
      }
      // A warning only: the session is used like any other.
    }

    if (Ostream* os = traceStream_()) {
      *os << "SESSION ID        : " << pc->sessionId;
      mion::endl(*os);
    }
    P::ConnectOptionsPart options(first.FindPart(P::PartKind(P::PartKindEnum::ConnectOptions)));
    options.indexKeys();
    if (!options.isEmpty()) {
      EncodedString dbsid(*allocator, true);
      setDBSIDFromConnectOptions(dbsid, options);
      // The host answered for a different database than the anchor's. The cached topology that led
      // here is cleared if distribution is on, and the request goes on with the primary session
      // without an error being set. A reply without connect options skips this check.
      if (!EncodedString::equalTo(dbsid, m_dbsid)) {
        if (Ostream* os = traceStream_()) {
          *os << "Received DBSID:" << dbsid.buffer() << " does not match with anchor DBSID:" << m_dbsid.buffer();
          mion::endl(*os);
        }
        if (isConnectionDistributionEnabled()) {
          m_environment->getLocationManager().clearTopology(static_cast<std::uint32_t>(m_systemIndex), tracer);
        }
        return trace_return_1(getPrimaryConnection(), frame);
      }
    }
    int indexServerCount = 0;
    if (updateTopology(*pc, first, indexServerCount, &m_dbsid) != VELQOR_OK) {
      if (hintRouted) return trace_return_1(fail(), frame);
      error.setRuntimeError(*this, ERR_CONNECT_VOLUME_ID_ZERO);
      return trace_return_1(0, frame);
    }
    // Tested only after updateTopology, which works on this connection's state; once the topology
    // is ignored, a session chosen by it is not registered.
    if (m_ignoreTopology) {
      error.setRuntimeError(*this, ERR_CONNECTION_FAILED, "connect for routing", "starting to ignore topology");
      return trace_return_1(0, frame);
    }
    bool mismatch = false;
    (void)evaluateConnectOptions(*pc, options, indexServerCount, mismatch, false);
    // Goes by the location the session really has, not by the requested target, so a forced
    // session on the secondary site is recorded in the transaction too.
    if (m_systemReplicationProtocolVersion != 0 && isNoneOrPrimary(anchorSiteType_()) && pc->getLocation() &&
        pc->getLocation()->siteVolumeId.siteType == SiteType::Secondary) {
      m_transaction.addHintRoutedConnection(id);
    }
    // From here on lookups can find the session. The earlier returns leave without this step, so a
    // half-built session never appears among the connections.
    m_physicalConnections.addConnection(pc);
    // A heartbeat time of 0 means no idle ping is set up for the session.
    if (m_heartbeatTime != 0) {
      mion::shared_ptr<IdlePing> ping;
      IdlePing::create(pc, static_cast<unsigned long long>(m_heartbeatTime), m_idlePingDuringRequest, *allocator, ping);
      m_environment->getIdleThread().addWork(ping);
    }
    if (Ostream* os = distributionStream(tracer)) {
      distTrace(*os);
      os->flush();
    }
    if (m_clientInfo.hasAllocationFailed()) throw std::bad_alloc();
    // The new session has not yet been given any client info, so existing entries are marked as
    // changed for it.
    if (m_clientInfo.size() != 0) pc->clientInfoChanged = true;
    // Only a complete success resets the back-off; a connect that fails later, at the
    // authentication for example, still counts as a failure.
    if (hintRouted) updateTimerSuccessHintRouted();
    return trace_return_1(id, frame);
  } catch (const std::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return trace_return_1(0, frame);
  } catch (const mion::exception& e) {
    // On a hint route the exception is treated like any other failed attempt: back off and use the
    // primary site, without reporting its text. Running out of memory, handled above, neither
    // backs off nor falls back.
    if (hintRouted) return trace_return_1(fail(), frame);
    error.setUnexpectedException(*this, e, ERR_UNHANDLED_EXCEPTION);
    return trace_return_1(0, frame);
  }
}

}  // namespace VELQOR
