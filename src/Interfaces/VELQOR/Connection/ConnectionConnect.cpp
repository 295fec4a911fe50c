// The connection's connect: preparation, candidates from the environment's
// topology store tried in order within the time-outs, the anchor session.

#include <algorithm>
#include <cstring>
#include <new>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ErrorData.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/ErrorTextSuffix.hpp"
#include "Interfaces/VELQOR/Connection/HostList.hpp"
#include "Interfaces/VELQOR/Connection/IdlePing.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"

namespace VELQOR {

namespace {

constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;

// Takes the null that traceStream_ gives when tracing is off, so a caller need not test again. The
// flush pushes out each block of trace before the next step, which may block on the network,
// begins.
void traceEnd(Ostream* os) {
  if (os == nullptr) return;
  os->put('\n');
  os->flush();
}

// Also a time-out that names its likely cause (a peer that never answered).
bool isConnectTimeout(const Error& error) {
  // Only the start of the text is compared, over the length of the table's message, so a time-out
  // with something appended still matches. The code alone is not enough to match; the text must
  // agree as well.
  const internal::ErrorData& row = internal::lookupErrorData(ERR_CONNECT_TIMEOUT);
  return error.getErrorCount() != 0 && error.getErrorCode() == row.nativeCode &&
         std::strncmp(error.getErrorText(), row.messageFormat, std::strlen(row.messageFormat)) == 0;
}

}  // namespace

// Works on m_error in place and is called just before connect_ gives up. An m_error that is not a
// time-out stays as it is, as does one with no earlier failure to report. Otherwise the text
// becomes the time-out message followed by "; last failure: " and the text of the earlier error.
void Connection::keepLastFailure(const Error& lastFailure) {
  // A budget that ran out says little by itself: the host tried before may
  // have failed for a reason (a certificate refused) that also holds now.
  if (!isConnectTimeout(m_error) || lastFailure.getErrorCount() == 0) return;
  mion::string suffix("; last failure: ", *allocator);
  suffix.append(lastFailure.getErrorText());
  appendToErrorText(m_error, suffix.c_str(), *allocator);
}

// Null means no tracing, either because there is no tracer or because its level word is zero.
// Callers test the pointer first and so skip all formatting when nothing is traced.
Ostream* Connection::traceStream_() const {
  return tracer != nullptr && tracer->getTraceLevelWord() != 0 ? tracer->getStream() : nullptr;
}

Ostream* Connection::sqlTraceStream_() const {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)
             ? tracer->getStream()
             : nullptr;
}

// Separates a call that returned something other than VELQOR_OK but left only a warning from a
// real failure. The candidate loop goes on with the session in the first case. An empty error
// gives false, so a bad return code without an error counts as a failure.
bool Connection::hasOnlyWarning_() const {
  return m_error.getErrorCount() > 0 && m_error.getSeverity() == SeverityWarning;
}

// The two unnamed arguments are ignored. The empty property set is built here, outside the try
// block of the overload that does the work, so running out of memory has to be caught here too.
VELQOR_Retcode Connection::connect(const char* host, std::int64_t hostLength, const char*, std::int64_t,
                                   const char* user, std::int64_t userLength, const char* password,
                                   std::int64_t passwordLength, VELQOR_StringEncodingType::Encoding encoding) {
  try {
    const ConnectProperties none(*allocator);
    return connect(host, hostLength, user, userLength, password, passwordLength, encoding, none, false, nullptr);
  } catch (const std::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

VELQOR_Retcode Connection::connect(const char* host, std::int64_t hostLength, const char*, std::int64_t,
                                   const char* user, std::int64_t userLength, const char* password,
                                   std::int64_t passwordLength, VELQOR_StringEncodingType::Encoding encoding,
                                   const ConnectProperties& properties, int* connectionIdOut) {
  return connect(host, hostLength, user, userLength, password, passwordLength, encoding, properties, false,
                 connectionIdOut);
}

// Turns exceptions into return codes: whatever connect_ throws as bad_alloc or mion::exception
// ends as an entry in m_error and VELQOR_NOT_OK. The guard object is declared before the try
// block, so the connecting flag is still set while a handler records the error, and is cleared on
// each way out.
VELQOR_Retcode Connection::connect(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                                   const char* password, std::int64_t passwordLength,
                                   VELQOR_StringEncodingType::Encoding encoding, const ConnectProperties& properties,
                                   bool reconnect, int* connectionIdOut) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::connect");
  // While it runs, an abort of another thread ends it.
  struct Connecting {
    Connection& connection;
    explicit Connecting(Connection& c) : connection(c) { connection.setConnecting_(true); }
    ~Connecting() { connection.setConnecting_(false); }
  } connecting(*this);
  try {
    return trace_return_1(connect_(host, hostLength, user, userLength, password, passwordLength, encoding, properties,
                                   reconnect, connectionIdOut),
                          frame);
  } catch (const std::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    // Only a missing logon credential wipes the session cookie here; other exceptions leave it for
    // a later attempt.
    if (e.is_identified_by(VELQOR__ERR_VELQOR_LOGON_CREDENTIAL_MISSING())) {
      std::memset(m_sessionCookie, 0, sizeof m_sessionCookie);
    }
    m_error.setUnexpectedException(*this, e, ERR_UNHANDLED_EXCEPTION);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Runs in phases: prepare, then passes over a candidate list, then completion on the session that
// was accepted. A pass ends with an accepted session, a return, or a restart that builds a new
// list. The result is VELQOR_SUCCESS_WITH_INFO when some step on the way left only a warning.
// Exceptions are left to the calling connect.
VELQOR_Retcode Connection::connect_(const char* host, std::int64_t hostLength, const char* user,
                                    std::int64_t userLength, const char* password, std::int64_t passwordLength,
                                    VELQOR_StringEncodingType::Encoding encoding, const ConnectProperties& properties,
                                    bool reconnect, int* connectionIdOut) {
  namespace P = Communication::Protocol;
  // A. Preparation.
  if (GlobalTraceManager* manager = runtime->getTraceManager()) {
    manager->refreshRuntimeTraceOptions();
  }
  // The old sessions must be gone before any state below is reset. If close fails, connect stops
  // here with the error close left.
  if (!isClosed() && close(false, false, false, false, false) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  // A reconnect keeps the lost-transaction and branch state, because it continues the same
  // application session; a fresh connect must not inherit it.
  if (!reconnect) {
    m_lostTransaction.clear();
    // A branch open on the sessions of before is no longer the application's.
    m_xaOpen = false;
    m_xaBranch.clear();
  }
  // The first pass starts from the host list. The flag is set again only when a pass in ZYRCL mode
  // ends without a session.
  m_useKnownTopology = false;
  // Starts without a limit and is replaced below if m_connectTimeout is set. It lives outside the
  // pass loop, so restarts share one budget instead of each getting a new one.
  StopWatch overall(0);
  {
    // The given set may be this connection's own (a reconnect).
    const ConnectProperties given(properties, *allocator);
    m_connectProperties.clear();
    given.forEachProperty([this](const auto& key, const EncodedString& value) {
      m_connectProperties.setProperty(key.c_str(), value, true);
    });
  }
  if (Ostream* os = traceStream_()) {
    *os << "::CONNECT " << currenttime << " [" << static_cast<const void*>(this) << "]";
    traceEnd(os);
    if (m_connectProperties.size() != 0) {
      *os << "REQUESTED PROPERTIES:" << '\n' << m_connectProperties;
      traceEnd(os);
    }
  }
  // Later steps judge by the error count and severity of m_error, so nothing from an earlier call
  // may remain in it.
  m_error.clear();
  if (checkProperties() != VELQOR_OK) return VELQOR_NOT_OK;
  if (const VELQOR_Retcode rc = startConnectionTracing(m_connectProperties); rc != VELQOR_OK) return rc;
  traceUnknownProperties();

  int requestedSiteType = 0;
  // A reconnect goes back to the kind of site the last anchor session had, if that is known; this
  // takes precedence over the SITETYPE property.
  if (reconnect && m_physicalConnections.m_anchorSiteVolumeId.isValid()) {
    requestedSiteType = static_cast<int>(m_physicalConnections.m_anchorSiteVolumeId.siteType);
  } else {
    if (!reconnect) m_sessionVariableDelta = m_sessionVariableCache.createDelta();
    requestedSiteType = parseSiteType(m_connectProperties.getProperty("SITETYPE", ""));
  }
  // Site types 1 and 2 are checked against the topology, so they cannot be combined with ignoring
  // it. The conflict is reported before any host is contacted.
  if ((requestedSiteType == 1 || requestedSiteType == 2) && m_ignoreTopology) {
    m_error.setRuntimeError(*this, ERR_SITE_TYPE_CONFLICT, "ignoreTopology");
    return VELQOR_NOT_OK;
  }
  if (m_connectTimeout != 0) overall = StopWatch(m_connectTimeout);
  // Must come after the properties were cleared and copied, because it stores CURRENTUSER among
  // them.
  setLogonData(host, hostLength, user, userLength, password, passwordLength, encoding);
  int keyResult = 0;
  if (const char* key = m_connectProperties.getProperty("KEY", nullptr)) {
    // Zero lets connect go on; any other value becomes its return code further down. A result of
    // 100 is turned into 1, and ERR_INVALID_KEY is set only if evaluateKey left no error of its
    // own.
    keyResult = evaluateKey(key);
    if (keyResult == 100) {
      keyResult = 1;
      if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_INVALID_KEY);
    }
    // DATABASENAME is read here only when a KEY was given and evaluated without trouble.
    if (keyResult == 0) {
      if (const char* database = m_connectProperties.getProperty("DATABASENAME", nullptr)) {
        m_databaseName.set(database, EncodedString::NullTerminated, kAscii);
      }
    }
  }

  LocationManager& lm = m_environment->getLocationManager();
  // Counts restarts of both kinds, a missing session in ZYRCL mode and mismatching options, so the
  // two together cannot loop without end.
  int restarts = 0;
  int rejectedSiteType = 0;
  bool withInfo = false;
  bool wrongSiteType = false;
  mion::shared_ptr<PhysicalConnection> pc;
  Error lastFailure(*allocator);  // of the last candidate that failed for another reason than time
  for (;;) {
    // B. One pass.
    if (Ostream* os = traceStream_()) {
      *os << "LOCATION: '" << m_host.buffer() << "'\nDATABASE: '" << m_databaseName.buffer() << "'\nUSER    : '"
          << m_userName.buffer() << "'\n";
      if (!m_webSocketUrl.empty()) {
        *os << (m_connectProperties.isPropertySetExplicitlyFalse("ENCRYPT") ? "PROTOCOL: WEBSOCKET"
                                                                            : "PROTOCOL: TLS OVER WEBSOCKET")
            << "\nWEBSOCKET PING TIMEOUT: " << m_webSocketPingTimeout;
      } else {
        *os << (m_connectProperties.getBooleanProperty("ENCRYPT", false) ? "PROTOCOL: TLS OVER TCP" : "PROTOCOL: TCP");
      }
      if (!m_proxyHost.empty()) {
        *os << "\nPROXY TYPE: " << (m_proxyHttp || !m_webSocketUrl.empty() ? "HTTP" : "SOCKS5") << "\nPROXY HOST: '"
            << m_proxyHost.c_str() << "'\nPROXY PORT: '" << m_proxyPort << "'";
        if (!m_proxyRvnAccount.empty()) {
          *os << "\nPROXY RVN ACCOUNT/LOCATION ID: '" << m_proxyRvnAccount.c_str() << "'";
        } else if (!m_proxyUserId.empty()) {
          *os << "\nPROXY USERID: '" << m_proxyUserId.c_str() << "'";
        }
      }
      traceEnd(os);
    }
    applyPort443Encryption();
    if (Ostream* os = traceStream_()) {
      *os << "CONNECT PROPERTIES:" << '\n' << m_connectProperties;
      traceEnd(os);
    }
    // The key's failure is returned only now, so that the trace already shows the target and the
    // properties it was tried with.
    if (keyResult != 0) return static_cast<VELQOR_Retcode>(keyResult);

    LocationList candidates(*allocator);
    if (!lm.getPreferredLocations(m_host, candidates, tracer)) {
      // The row's text, then why the list was refused.
      Location::String text(*allocator);
      m_host.convert(text, VELQOR_StringEncodingType::UTF8);
      const Location::String reason = describeRefusedLocations(text.c_str(), text.size(), *allocator);
      m_error.setRuntimeError(*this, ERR_CONNECT_INVALID_SERVERNODE_REASON, m_host.buffer(), reason.c_str());
      return VELQOR_NOT_OK;
    }
    SiteVolumeID expectedMaster;
    if (isConnectionDistributionEnabled()) {
      // Index 0 means no system is on record for these hosts: the host list is kept and
      // expectedMaster stays invalid, which switches off the master comparison after the loop. Any
      // other index replaces the list with the stored locations for the distribution mode.
      m_systemIndex = static_cast<std::int32_t>(lm.getSystemIndex(candidates, tracer));
      if (m_systemIndex != 0) {
        candidates.clear();
        if (!lm.getLocationsList(static_cast<std::uint32_t>(m_systemIndex), m_host, candidates, m_distributionMode,
                                 tracer)) {
          traceLine_("INTERNAL ERROR: lm.getLocationsList failed");
        }
        expectedMaster = lm.getMasterSiteVolumeID(static_cast<std::uint32_t>(m_systemIndex));
      }
    } else if (m_useKnownTopology && !m_systemInfo.locations.empty()) {
      // A restart takes the topology this connection has learned, not the host list again.
      candidates.clear();
      m_systemInfo.getLocations(candidates, m_distributionMode, static_cast<SiteType>(rejectedSiteType),
                                m_useKnownTopology, traceStream_());
      expectedMaster = m_systemInfo.getMasterSiteVolumeID();
    } else {
      lm.reorderUnreachableLocations(candidates, tracer);
    }
    if (Ostream* os = traceStream_()) {
      *os << "HOST LIST : " << candidates;
      traceEnd(os);
    }

    bool mismatch = false;
    int indexServerCount = 0;
    // A null pc after the candidate loop is the sign that no candidate was accepted. Each path
    // that rejects one must therefore reset it, or the rejected session would go on to completion.
    pc.reset();
    Error saved(*allocator);
    // Counted over all candidates of a pass, not for each one: after the first candidate has
    // redirected, a redirect by the second ends the connect.
    int redirects = 0;
    // T. The candidates in list order.
    for (std::size_t at = 0; at < candidates.size();) {
      // Keeps the error of the candidate before, since m_error must hold only what the current one
      // reports. Suppose A cannot be reached and B connects cleanly but is rejected: m_error is
      // then empty, and A's error is still at hand in saved.
      saved.assign(m_error);
      m_error.clear();
      std::uint32_t budget = 0;
      // A budget of 0 with a true result means that neither time-out sets a limit.
      if (!getNodeConnectBudget(overall, budget)) {
        keepLastFailure(lastFailure);
        return VELQOR_NOT_OK;
      }
      StopWatch node(budget);
      if (getPhysicalConnection(candidates[at], pc, lm, expectedMaster, node, true) != VELQOR_OK) {
        if (!hasOnlyWarning_()) {
          // Aborted: no further candidate.
          if (connectAborted_()) return VELQOR_NOT_OK;
          // Time-outs are not remembered, so a more telling reason from an earlier host survives
          // them and can be added to the final message by keepLastFailure.
          if (!isConnectTimeout(m_error)) lastFailure.assign(m_error);
          pc.reset();
          ++at;
          continue;
        }
        withInfo = true;
      }
      // Reaching the host may itself have used up the rest of the overall time, so this is checked
      // again before the logon starts.
      if (m_connectTimeout != 0 && overall.hasDuration() && overall.remaining() == 0) {
        m_error.setRuntimeError(*this, ERR_CONNECT_TIMEOUT);
        keepLastFailure(lastFailure);
        return VELQOR_NOT_OK;
      }
      mion::smart_ptr<Location> redirect;
      const VELQOR_Retcode rc2 = doConnection(reconnect, *pc, overall, mismatch, indexServerCount, redirect);
      pc->setCommunicationTimeout(m_communicationTimeout);
      // A heartbeat time of zero means no idle ping is set up for the session.
      if (m_heartbeatTime != 0) {
        mion::shared_ptr<IdlePing> ping;
        IdlePing::create(pc, static_cast<unsigned long long>(m_heartbeatTime), m_idlePingDuringRequest, *allocator,
                         ping);
        m_environment->getIdleThread().addWork(ping);
      }
      if (rc2 != VELQOR_OK) {
        if (hasOnlyWarning_()) {
          withInfo = true;
        } else if (redirect && !connectAborted_()) {
          pc.reset();
          // One redirect per connect: a server that redirects again would keep the client going in circles.
          if (++redirects > 1) {
            traceLine_("REDIRECTED AGAIN, GIVING UP");
            m_error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
            return VELQOR_NOT_OK;
          }
          // The target takes over the slot of the candidate that redirected, and at is not
          // advanced, so the next turn connects to it. If the target fails, the candidates after
          // it are still tried.
          if (redirect.get() != candidates[at].get()) candidates[at] = redirect;
          continue;
        } else {
          // Unlike a host that cannot be reached, a failure in this step ends the connect, and the
          // remaining candidates are not tried.
          keepLastFailure(lastFailure);
          return VELQOR_NOT_OK;
        }
      }
      if (requestedSiteType != 0) {
        const int siteType = static_cast<int>(pc->getLocation()->siteVolumeId.siteType);
        // Type 0 is accepted when 1 is requested but rejected when 2 is. For a request of 2, a
        // session on type 0 or 1 is released and the next candidate gets its turn.
        const bool wrong =
            (requestedSiteType == 1 && siteType == 2) || (requestedSiteType == 2 && (siteType == 0 || siteType == 1));
        if (wrong) {
          (void)release(false, false);
          pc.reset();
          wrongSiteType = true;
          ++at;
          continue;
        }
      }
      if (m_sqlMode == SQLMODE_ZYRCL) {
        const Location& l = *pc->getLocation();
        // In ZYRCL mode with statement or full distribution, a session is kept only on a master, a
        // standby or a location of service type 4. The other distribution modes accept any
        // location here.
        if (!l.isMaster && !l.isStandby && l.serviceType != 4 &&
            (m_distributionMode == P::DistributionMode::Statement || m_distributionMode == P::DistributionMode::All)) {
          (void)release(false, false);
          // Handed to getLocations in the next pass if that pass uses the learned topology; the
          // variable is not reset between passes.
          rejectedSiteType = static_cast<int>(l.siteVolumeId.siteType);
          pc.reset();
          ++at;
          continue;
        }
      }
      break;
    }

    // D. After the candidates.
    if (!pc) {
      // With no other restarts this allows three more passes, as restarts is tested at 0, 1 and 2
      // before it is raised. The cookie is kept for the next attempt.
      if (restarts <= 2 && m_sqlMode == SQLMODE_ZYRCL && !m_ignoreTopology) {
        m_useKnownTopology = true;
        traceLine_("CONNECT TO SLAVE IN ZYRCL MODE NOT ALLOWED, FORCING RECONNECT");
        (void)release(false, true);
        ++restarts;
        continue;
      }
      // From here the most specific reason wins: a wrong site type, then the last candidate's
      // error, then the one saved before it. The general message is left for a pass that recorded
      // none, for example with an empty list.
      if (wrongSiteType) {
        setWrongSiteTypeError(requestedSiteType);
        return VELQOR_NOT_OK;
      }
      if (m_error.getErrorCount() != 0) {
        keepLastFailure(lastFailure);
        return VELQOR_NOT_OK;
      }
      if (saved.getErrorCount() != 0) {
        m_error.assign(saved);
        return VELQOR_NOT_OK;
      }
      m_error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
      return VELQOR_NOT_OK;
    }
    // Compares the master the candidate list was built on with the one m_systemInfo now names.
    // Both must be valid; an unknown master on either side does not force a restart.
    if (!mismatch && expectedMaster.isValid()) {
      const SiteVolumeID master = m_systemInfo.getMasterSiteVolumeID();
      if (master.isValid() && !(master == expectedMaster)) {
        if (Ostream* os = traceStream_()) {
          *os << "FOUND CHANGE OF MASTER SITE/VOLUME ID FROM " << expectedMaster << " TO " << master
              << ", FORCING RECONNECT";
          traceEnd(os);
        }
        mismatch = true;
      }
    }
    traceLine_("OK");
    if (mismatch) {
      // Raised before the test, so mismatches alone allow two restarts and the third one gives up.
      // Restarts made for lack of a session count as well.
      if (++restarts > 2) {
        (void)release(false, false);
        m_error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
        return VELQOR_NOT_OK;
      }
      traceLine_("FOUND MISMATCHING CONNECT OPTIONS, FORCING RECONNECT");
      (void)release(false, true);
      continue;
    }
    break;
  }

  // E. Completion.
  m_physicalConnections.addAnchorConnection(pc);
  const int id = pc->clientConnectionId;
  if (id != m_transaction.getPrimaryConnection()) {
    m_transaction.assertNotHintRouted(id);
    m_transaction.setPrimaryConnection(id);
  }
  m_lastExecuteConnectionId = 0;
  if (connectionIdOut != nullptr) *connectionIdOut = id;
  // An allocation that failed while client info was being stored shows up here, and the calling
  // connect reports it as a memory error.
  if (m_clientInfo.hasAllocationFailed()) throw std::bad_alloc();
  if (m_clientInfo.size() != 0) m_physicalConnections.signalChangeOfClientInfo();
  // A session without the wanted schema is not left open; release closes it and clears the cookie.
  if (setCurrentSchema(reconnect) != VELQOR_OK) {
    (void)release(false, false);
    return VELQOR_NOT_OK;
  }
  // Levels above 3 are capped before the comparison: a level of 4 with m_isolationLevel at 3
  // causes no call. The return code is dropped, so a failure here does not fail the connect.
  const int isolationLevel = getIsolationLevel() > 3 ? 3 : getIsolationLevel();
  if (isolationLevel != m_isolationLevel) {
    (void)setTransactionIsolation(isolationLevel, false, reconnect, false);
  }
  m_lastAnchorConnectionId = pc->serverConnectionId;
  if (Ostream* os = traceStream_()) {
    *os << "LAST ANCHOR_CONNECTION_ID " << m_lastAnchorConnectionId;
    traceEnd(os);
  }
  storeCancelLogon_();
  m_connectInProgress = false;
  m_lastConnectTime = internal::currentTimeStamp();
  // Set once and then kept through later connects, while m_lastConnectTime moves on with each.
  if (!m_firstConnectTime.valid) m_firstConnectTime = m_lastConnectTime;
  if (Ostream* os = traceStream_()) {
    *os << "::CONNECT END " << m_lastConnectTime << " [" << static_cast<const void*>(this) << "]";
    traceEnd(os);
  }
  return withInfo ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK;
}

VELQOR_Retcode Connection::connect(const char*, std::int64_t, const char*, std::int64_t,
                                   VELQOR_StringEncodingType::Encoding, const ConnectProperties&) {
  if (GlobalTraceManager* manager = runtime->getTraceManager()) {
    manager->refreshRuntimeTraceOptions();
  }
  m_error.addMemoryAllocationFailed(1);
  return VELQOR_NOT_OK;
}

// Closes the physical connections and has no failure of its own to report, which is why callers
// discard the result. Restarts pass true to keep the session cookie; callers that give up on a
// session pass false and have it zeroed.
VELQOR_Retcode Connection::release(bool, bool keepSessionCookie) {
  m_physicalConnections.closeAll();
  if (!keepSessionCookie) {
    std::memset(m_sessionCookie, 0, sizeof m_sessionCookie);
  }
  return VELQOR_OK;
}

// A null argument leaves the stored value alone, so a caller can pass only what changes. An empty
// user name is also passed over, while an empty password replaces the stored one. The host is read
// as ASCII whatever the encoding of the other two.
void Connection::setLogonData(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                              const char* password, std::int64_t passwordLength,
                              VELQOR_StringEncodingType::Encoding encoding) {
  if (user != nullptr) {
    // A given length counts as it is; a terminated text by its characters
    // (none for the UCS-4 forms, which are not taken as user names).
    std::int64_t count = userLength;
    if (userLength == EncodedString::NullTerminated) {
      if (encoding == VELQOR_StringEncodingType::UCS4 || encoding == VELQOR_StringEncodingType::UCS4Swapped) {
        count = 0;
      } else {
        EncodedString given(m_userName.getAllocator(), true);
        given.set(user, userLength, encoding);
        count = static_cast<std::int64_t>(given.strlen());
      }
    }
    if (count > 0) {
      m_userName.set(user, userLength, encoding);
      m_connectProperties.setProperty("CURRENTUSER", m_userName, false);
    }
  }
  if (password != nullptr) {
    m_password.set(password, passwordLength, encoding);
  }
  if (host != nullptr) {
    m_host.set(host, hostLength, kAscii);
  }
}

void Connection::applyPort443Encryption() {
  const char* host = m_host.buffer();
  const std::size_t length = m_host.length();
  // Finds the port at the end of the list or before a comma or a space: "a:443" and
  // "a:443,b:30015" match, "a:4430" does not. The length test keeps the pointer from going before
  // the start of the buffer. One match is enough to turn on encryption for the whole connection.
  const bool port443 = (length >= 4 && std::strcmp(host + length - 4, ":443") == 0) ||
                       std::strstr(host, ":443,") != nullptr || std::strstr(host, ":443 ") != nullptr;
  // An explicit ENCRYPT of false wins over the port.
  if (port443 && !m_connectProperties.isPropertySetExplicitlyFalse("ENCRYPT")) {
    traceLine_("LOCATION IS USING PORT 443, AUTOMATICALLY ENABLING ENCRYPTION");
    m_connectProperties.put("ENCRYPT", "1");
  }
}

void Connection::traceLine_(const char* text) const {
  if (tracer == nullptr || tracer->getTraceLevelWord() == 0) return;
  if (auto* os = tracer->getStream()) {
    *os << text;
    os->put('\n');
    os->flush();
  }
}

// Gives the time one candidate may take, the smaller of the node time-out and what is left
// overall. With a node time-out of 5000 and 3000 left the budget is 3000; with no node time-out it
// is also 3000; with neither set it is 0.
bool Connection::getNodeConnectBudget(const StopWatch& overall, std::uint32_t& budget) {
  budget = 0;
  const bool overallSet = m_connectTimeout != 0 && overall.hasDuration();
  // Has to be caught before the budget is computed, because a remainder of 0 passed on as the
  // budget would read as no limit.
  if (overallSet && overall.remaining() == 0) {
    m_error.setRuntimeError(*this, ERR_CONNECT_TIMEOUT);
    return false;
  }
  if (m_nodeConnectTimeout != 0) {
    budget = overallSet ? std::min(m_nodeConnectTimeout, overall.remaining()) : m_nodeConnectTimeout;
  } else if (overallSet) {
    budget = overall.remaining();
  }
  return true;
}

}  // namespace VELQOR
