// Physical connect and logon of one connect candidate, and what the logon
// reply tells the connection.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Authentication/Client/Configuration/Configuration.hpp"
#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Shared/Provider/Type.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;
using Options = P::ConnectOptionsPart;
using Key = P::ConnectOptionsEnum;
constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;

// Tells whether the server sent the option at all, which the option's typed getter does not show.
bool has(Options& options, Key key) { return options.findOption(key) == P::PI_OK; }

// Any result other than PI_OK yields absent, whatever the failed lookup may have left in value.
int intOption(Options& options, Key key, int absent) {
  int value = absent;
  return options.getIntOption(key, value) == P::PI_OK ? value : absent;
}

// Accepts a null stream and then does nothing, so callers pass their trace stream without testing
// it first.
void line(Ostream* os, const char* text) {
  if (os == nullptr) return;
  *os << text;
  os->put('\n');
}

// A redirect in a logon reply: host (option 2) and port (option 3).
mion::smart_ptr<Location> readLogonRedirect(P::DBConnectInfoPart& part, mion::allocator& allocator) {
  // Collects host and port while walking the options, in whichever order they come; if a key is
  // repeated, the later usable value wins.
  Location::String host(allocator);
  int port = 0;
  for (part.reset(); part.hasCurrent();) {
    if (part.getCurrentKey() == 2) {
      unsigned length = 0;
      const unsigned char* text = part.getCurrentString(length);
      if (text != nullptr && length > 0) host.assign(reinterpret_cast<const char*>(text), length);
    } else if (part.getCurrentKey() == 3) {
      // A port that cannot be read counts as 0, which makes the test below drop the redirect even
      // if a host was found.
      if (!part.getCurrentInt4(port)) port = 0;
    }
    // A failed step ends the walk but keeps what was read so far, so a host and port already seen
    // still make a redirect.
    if (part.nextOption() != P::PI_OK) break;
  }
  mion::smart_ptr<Location> out;
  // Half a redirect is none: without both values the returned pointer stays empty, and the caller
  // has to test it before using it.
  if (port != 0 && !host.empty()) {
    new (mion::smartptr_mem_ref(out), allocator) Location(host, static_cast<unsigned short>(port), allocator);
  }
  return out;
}

}  // namespace

// Opens a connection to location and then, if a database name is set and allowDatabaseRedirect is
// true, asks that server where the database lives. There are three answers: this server is right
// and the connection is kept; another host and port are named and the method calls itself for
// them; or neither, which is an error. With an empty database name it returns straight after the
// open. The logon itself is not done here but in doConnection.
VELQOR_Retcode Connection::getPhysicalConnection(mion::smart_ptr<Location> location,
                                                 mion::shared_ptr<PhysicalConnection>& physicalConnection,
                                                 LocationManager& locationManager, SiteVolumeID& expectedMaster,
                                                 StopWatch& stopWatch, bool allowDatabaseRedirect) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::getPhysicalConnection");
  const int id = nextPhysicalConnectionId();
  // The new physical connection starts with its own delta of session variables: a copy of the
  // pending one if the connection has any, otherwise a fresh one.
  SessionVariableCache::DeltaPointer delta = m_sessionVariableDelta
                                                 ? m_sessionVariableCache.createDeltaCopy(*m_sessionVariableDelta)
                                                 : m_sessionVariableCache.createDelta();
  physicalConnection.reset();
  new (mion::sharedptr_mem_ref(physicalConnection), *allocator)
      PhysicalConnection(id, *this, locationManager, location, delta, false, m_error);
  // The pointer is tested before its first use; if nothing was constructed, the attempt ends here.
  if (!physicalConnection) return trace_return_1(VELQOR_NOT_OK, frame);
  if (m_tracer) physicalConnection->setConnTracer(m_tracer);
  if (Ostream* os = traceStream_()) {
    EncodedString target(*allocator, false);
    location->getHostPortUsedForConnect(target);
    *os << "CONNECT TO: " << target.buffer();
    os->put('\n');
  }
  bool withInfo = false;
  watchConnect_(physicalConnection);
  // A result other than VELQOR_OK is fatal only if m_error holds more than warnings. With warnings
  // alone the connect goes on, and withInfo turns the final result into VELQOR_SUCCESS_WITH_INFO.
  if (physicalConnection->open(*this, m_error, stopWatch, false) != VELQOR_OK) {
    if (!hasOnlyWarning_()) return trace_return_1(VELQOR_NOT_OK, frame);
    withInfo = true;
  }
  if (Ostream* os = sqlTraceStream_()) {
    *os << "CONNECTION HANDLE : [" << static_cast<const void*>(physicalConnection.get()) << "]\n"
        << "SERVER            : " << *location << "\nPACKET SIZE       : " << physicalConnection->packetSize
        << "\nCONNECTION OBJECT : [" << static_cast<const void*>(this) << "]";
    os->put('\n');
  }
  m_kernelVersion = 0;
  const VELQOR_Retcode passed = withInfo ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK;
  // This is also where the nested call made for a redirect leaves, since it passes false for
  // allowDatabaseRedirect.
  if (!allowDatabaseRedirect || m_databaseName.length() == 0) return trace_return_1(passed, frame);

  bool onCorrectDatabase = false;
  int port = 0;
  mion::basic_string<char, mion::char_traits<char>> host(*allocator);
  if (physicalConnection->getMasterIndexServerByDBName(*this, m_databaseName, m_networkGroup, onCorrectDatabase, port,
                                                       host, stopWatch, *allocator, m_error) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (onCorrectDatabase) return trace_return_1(passed, frame);
  if (port > 0 && !host.empty()) {
    // Following the redirect would leave the host the application named, which contradicts
    // IGNORETOPOLOGY. The connect is therefore refused with an error instead of staying on a
    // server that does not hold the database.
    if (m_ignoreTopology) {
      if (Ostream* os = traceStream_()) {
        *os << "FOUND IGNORETOPOLOGY=1 AND DATABASE NAME REDIRECTION IS REQUESTED, CANNOT CONNECT\n"
            << "UNSET IGNORETOPOLOGY OR SPECIFY CORRECT HOST:PORT FOR DATABASENAME '" << m_databaseName.buffer() << "'";
        os->put('\n');
      }
      (void)release(false, false);
      m_error.setRuntimeError(*this, ERR_CONNECT_DATABASE_NAME_NOT_SENT);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // Gives up this reference to the first server's connection before the one to the named host is
    // built.
    physicalConnection.reset();
    mion::smart_ptr<Location> moved;
    new (mion::smartptr_mem_ref(moved), *allocator) Location(host, static_cast<unsigned short>(port), *allocator);
    // The expected master belonged to the first location, so it is cleared. It is looked up again
    // only with connection distribution enabled and a system index other than 0; otherwise it
    // stays at its default value.
    expectedMaster = SiteVolumeID();
    if (isConnectionDistributionEnabled() && m_systemIndex != 0) {
      expectedMaster = locationManager.getMasterSiteVolumeID(static_cast<std::uint32_t>(m_systemIndex));
    }
    if (Ostream* os = traceStream_()) {
      *os << "FOUND HOSTNAME '" << host.c_str() << "' FOR DATABASE '" << m_databaseName.buffer()
          << "', FORCING RECONNECT";
      os->put('\n');
    }
    // Passing false limits the redirection to one hop: the second server is not asked for the
    // database again, so two servers naming each other cannot cause endless recursion.
    return trace_return_1(
        getPhysicalConnection(moved, physicalConnection, locationManager, expectedMaster, stopWatch, false), frame);
  }
  // The server neither confirmed the database nor named a usable host. An error already recorded
  // is more specific and is kept; the general one fills in only when there is none.
  if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_CONNECT_NO_REACHABLE_HOST);
  (void)release(false, false);
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Publishes the anchor's site type as a connect property, in decimal text. For example, site type
// 2 is stored as "2" and traced as SECONDARY. doConnection calls this before it authenticates, so
// the property is up to date by then.
void Connection::updateSystemReplicationAnchorSystemType() {
  const int siteType = static_cast<int>(m_physicalConnections.m_anchorSiteVolumeId.siteType);
  // Large enough for any 32-bit int: the longest text, -2147483648, takes 11 characters and the
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", siteType);
  m_connectProperties.put("SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE", text);
  static const char* const names[] = {"[NO SITE]", "PRIMARY", "SECONDARY", "TERTIARY"};
  if (Ostream* os = traceStream_()) {
    *os << "SYSTEM REPLICATION ANCHOR SYSTEM TYPE: "
        << (siteType >= 0 && siteType <= 3 ? names[siteType] : "[UNKNOWN]");
    os->put('\n');
  }
}

// Logs on over an opened physical connection and takes over what the reply says. The order is
// fixed: authenticate, look for a redirect, look for an SQL error, set the flags from the
// properties, then update the topology and evaluate the connect options. A redirect also returns
// VELQOR_NOT_OK, so the caller must look at redirect to tell it from a failed logon.
VELQOR_Retcode Connection::doConnection(bool reconnect, PhysicalConnection& physicalConnection, StopWatch& stopWatch,
                                        bool& mismatch, int& indexServerCount, mion::smart_ptr<Location>& redirect) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::doConnection");
  try {
    // The replay context goes with the first logon only; on a reconnect authenticate gets null for
    // it.
    const char* replay = reconnect ? nullptr : m_connectProperties.getProperty("REPLAYCONTEXTINFO", nullptr);
    updateSystemReplicationAnchorSystemType();
    // The per-node timeout applies only if no overall connect timeout is set. stopWatch is a
    // reference, so the caller goes on with the restarted watch too.
    if (m_nodeConnectTimeout != 0 && m_connectTimeout == 0) stopWatch = StopWatch(m_nodeConnectTimeout);

    // Stays empty unless one of the two properties below needs it; authenticate then receives a
    // null configuration.
    mion::shared_ptr<Authentication::Client::Configuration> configuration;
    if (const char* methods = m_connectProperties.getProperty("authenticationMethods", nullptr)) {
      new (mion::sharedptr_mem_ref(configuration), *allocator) Authentication::Client::Configuration(*allocator);
      // Caught here, not by the handlers at the end, so that the error can name the property and
      // give the reason its value was rejected.
      try {
        configuration->setAuthenticationMethods(methods);
      } catch (const mion::invalid_argument& e) {
        char reason[512];
        (void)plainErrorText(e, reason, sizeof reason);
        m_error.setRuntimeError(*this, ERR_INVALID_CONNECT_PROPERTY_VALUE, "authenticationMethods", reason);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
    }
    // The logon's hashes and key derivation run over the provider the connection names.
    if (const char* provider = m_connectProperties.getProperty("sslCryptoProvider", nullptr)) {
      // An empty property value is treated as NONE without being parsed, and NONE leaves the
      // configuration as it is.
      const Crypto::Provider::Type type =
          *provider != '\0' ? Crypto::Provider::Type_fromstring(provider) : Crypto::Provider::NONE;
      if (type != Crypto::Provider::NONE) {
        // The configuration may already hold the authentication methods set above, so it is
        // created only if it is still missing.
        if (!configuration)
          new (mion::sharedptr_mem_ref(configuration), *allocator) Authentication::Client::Configuration(*allocator);
        configuration->setCryptoProviderType(type);
      }
    }

    bool withInfo = false;
    ReplyPacket reply;
    // The first byte of the session cookie tells whether there is one: if it is 0, a length of 0
    // is passed, otherwise 32.
    const VELQOR_Retcode rc = physicalConnection.authenticate(*this, m_userName, m_password.get(), m_sessionCookie,
                                                              m_sessionCookie[0] != 0 ? 32 : 0, reply, stopWatch,
                                                              m_error, false, replay, configuration.get());
    if (Ostream* os = sqlTraceStream_()) {
      *os << "USER                : '" << m_userName.buffer() << "'";
      os->put('\n');
    }
    // The common exit for a refused logon. The error is traced before release is called, while it
    // still describes the refusal.
    auto failed = [this]() {
      if (Ostream* os = traceStream_()) {
        *os << "AUTHENTICATION FAILED " << m_error.getErrorCode() << " / " << m_error.getErrorText();
        os->put('\n');
      }
      (void)release(false, false);
      return VELQOR_NOT_OK;
    };
    if (rc != VELQOR_OK) {
      if (!hasOnlyWarning_()) return trace_return_1(failed(), frame);
      withInfo = true;
    }
    // Without a reply there is no segment to read below, so this is a failure even if authenticate
    // reported success or mere warnings.
    if (reply.isEmpty()) return trace_return_1(failed(), frame);
    const P::ReplySegment first = reply.GetFirstSegment();
    P::DBConnectInfoPart connectInfo(first.FindPart(P::PartKind(P::PartKindEnum::DBConnectInfo)));
    // A connect info part means that the server sends the client elsewhere. It is tested before
    // the SQL error and the connect options, neither of which is then read. The connection is not
    // released on this path, and redirect stays empty if the part lacked a usable host or port.
    if (!connectInfo.isEmpty()) {
      redirect = readLogonRedirect(connectInfo, *allocator);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // Takes an error in the reply into m_error. As with authenticate, a mere warning lets the
    // logon go on and shows in the return code.
    if (ReplySegment(first, *this).getSQLError(m_error)) {
      if (!hasOnlyWarning_()) return trace_return_1(failed(), frame);
      withInfo = true;
    }
    if (Ostream* os = sqlTraceStream_()) {
      *os << "SESSION ID          : " << physicalConnection.sessionId;
      os->put('\n');
    }
    Options options(first.FindPart(P::PartKind(P::PartKindEnum::ConnectOptions)));
    // Done ahead of the lookups: this same object is passed on to the DBSID and to
    // evaluateConnectOptions, which queries dozens of options.
    options.indexKeys();
    // Must run before evaluateConnectOptions. The properties state what the application wants, and
    // the server's answers then replace or restrict values such as the scrollable result, cached
    // view timestamps, batch splitting and the replication protocol version. In the reverse order
    // the properties would undo the negotiation.
    setFlagsFromConnectionProperties(reconnect);
    if (!options.isEmpty()) {
      // Set before updateTopology, which receives m_dbsid.
      setDBSIDFromConnectOptions(m_dbsid, options);
      if (Ostream* os = sqlTraceStream_()) {
        *os << "Connection DBSID: " << m_dbsid.buffer();
        os->put('\n');
      }
    }
    if (updateTopology(physicalConnection, first, indexServerCount, &m_dbsid) != VELQOR_OK) {
      (void)release(false, false);
      m_error.setRuntimeError(*this, ERR_CONNECT_VOLUME_ID_ZERO);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // In full mode the failure returned is a server data format below the requested one; that
    // error is already in m_error, so none is added here.
    if (evaluateConnectOptions(physicalConnection, options, indexServerCount, mismatch, true) != VELQOR_OK) {
      (void)release(false, false);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    return trace_return_1(withInfo ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK, frame);
  } catch (const std::bad_alloc&) {
    // Also reached by the bad_alloc that evaluateConnectOptions throws when the client info
    // reports a failed allocation.
    m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    m_error.setUnexpectedException(*this, e, ERR_UNHANDLED_EXCEPTION);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Turns the connect properties into the connection's flags, with a default for most of those that
// are absent. The SQL mode comes first because the ZYRCL mode puts properties of its own, which
// the reads further down then pick up. For example, SIMULATE_NODATAFOUND defaults to true, but
// under ZYRCL it is read back as the "0" put here.
void Connection::setFlagsFromConnectionProperties(bool reconnect) {
  ConnectProperties& p = m_connectProperties;
  const char* sqlMode = p.getProperty("SQLMODE", "INTERNAL");
  if (BasisClient::strcasecmp(sqlMode, "ZYRCL") == 0) {
    m_zyrclMode = true;
    p.put("CHOPBLANKSINPUT", "1");
    p.put("SPACEOPTION", "0");
    p.put("SIMULATE_NODATAFOUND", "0");
    p.put("TARQTIMEFORMAT", "1");
    p.put("REPORTDECFLOATSCALE", "1");
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
    m_sqlMode = SQLMODE_ZYRCL;
  } else if (BasisClient::strcasecmp(sqlMode, "ANSI") == 0) {
    m_sqlMode = SQLMODE_ANSI;
  } else if (BasisClient::strcasecmp(sqlMode, "DB2") == 0) {
    m_sqlMode = SQLMODE_DB2;
  } else if (BasisClient::strcasecmp(sqlMode, "ORACLE") == 0) {
    m_sqlMode = SQLMODE_ORACLE;
  } else {
    // An unknown mode name ends up here, the same as a missing property, and raises no error.
    m_sqlMode = SQLMODE_INTERNAL;
  }
  // A missing or unrecognized value leaves the holdability as it was.
  if (const char* holdability = p.getProperty("CURSORHOLDABILITYTYPE", nullptr)) {
    if (BasisClient::strcasecmp(holdability, "COMMIT") == 0)
      m_cursorHoldability = HOLD_CURSORS_OVER_COMMIT;
    else if (BasisClient::strcasecmp(holdability, "ROLLBACK") == 0)
      m_cursorHoldability = HOLD_CURSORS_OVER_ROLLBACK;
    else if (BasisClient::strcasecmp(holdability, "COMMIT_AND_ROLLBACK") == 0)
      m_cursorHoldability = HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK;
    else if (BasisClient::strcasecmp(holdability, "NONE") == 0)
      m_cursorHoldability = HOLD_CURSORS_NONE;
  }
  m_chopBlanksInput = p.getBooleanProperty("CHOPBLANKSINPUT", false);
  m_spaceOption = p.getBooleanProperty("SPACEOPTION", false);
  m_simulateNoDataFound = p.getBooleanProperty("SIMULATE_NODATAFOUND", true);
  m_chopBlanks = p.getBooleanProperty("CHOPBLANKS", false);
  // The default is the current value, so an auto-commit setting made earlier survives when the
  // property is absent, for example across a reconnect.
  m_autoCommit = p.getBooleanProperty("AUTOCOMMIT", m_autoCommit);
  m_tarqTimeFormat = p.getBooleanProperty("TARQTIMEFORMAT", false);
  m_reportDecfloatScale = p.getBooleanProperty("REPORTDECFLOATSCALE", false);
  m_compatibleMetadata = p.getBooleanProperty("COMPATIBLEMETADATA", false);
  m_disableDateToCharacter = p.getBooleanProperty("DISABLEDATETOCHARACTER", false);
  m_splitBatchCommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);
  m_scrollableResult = p.getBooleanProperty("SCROLLABLERESULT", false);
  m_cachedViewTimestamps = p.getBooleanProperty("CACHEDVIEWTS", true);
  m_spatialTypes = evaluateSpatialSupport();
  m_encrypt = p.getBooleanProperty("ENCRYPT", false);
  m_routeDirectExecute = p.getBooleanProperty("routeDirectExecute", false);
  m_allowFetchWarnings = p.getBooleanProperty("ALLOWFETCHWARNINGS", false);
  m_connDownRollbackError = p.getBooleanProperty("connDownRollbackError", false);
  // Starts from 2, and the property can only choose 0, 1 or 2. "1" gives 1, "7" is ignored and
  // leaves 2, and text that is no number parses as 0. Base 0 also admits hexadecimal and octal
  // notation. If the reply has connect options, evaluateConnectOptions replaces the value with the
  // server's.
  m_systemReplicationProtocolVersion = 2;
  if (const char* version = p.getProperty("SYSTEMREPLICATION_PROTOCOL_VERSION", nullptr)) {
    const unsigned long value = std::strtoul(version, nullptr, 0);
    if (value <= 2) m_systemReplicationProtocolVersion = static_cast<std::int32_t>(value);
  }
  // A reconnect leaves the current schema alone, so one changed since the first logon is not reset
  // to the property. CURRENTSCHEMA takes precedence over CS; with neither the schema becomes
  // empty.
  if (!reconnect) {
    const char* schema = p.getProperty("CURRENTSCHEMA", nullptr);
    if (schema == nullptr) schema = p.getProperty("CS", nullptr);
    m_currentschema.set(schema != nullptr ? schema : "", EncodedString::NullTerminated, kAscii);
  }
  if (Ostream* os = sqlTraceStream_()) {
    *os << "::setFlagsFromConnectionProperties " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
        << "  CLIENT_SQLMODE:  " << getSQLModeName() << "\n  CHOPBLANK_INPUT: " << m_chopBlanksInput
        << "\n  SPACEOPTION:     " << m_spaceOption << "\n  CHOPBLANKS:      " << m_chopBlanks
        << "\n  ALLOWFETCHWARNINGS:" << m_allowFetchWarnings;
    os->put('\n');
  }
}

// Joins database name and system ID without a separator: "DB1" and "SY1" give "DB1SY1". If either
// is missing, dbsid keeps its former value, and that is what the trace then shows.
void Connection::setDBSIDFromConnectOptions(EncodedString& dbsid, Options& options) {
  unsigned nameLength = 0;
  unsigned idLength = 0;
  const unsigned char* name = options.getDatabaseName(nameLength);
  const unsigned char* id = options.getSystemID(idLength);
  Ostream* os = traceStream_();
  if (name == nullptr || id == nullptr) {
    line(os, "databaseName or systemID not found in ConnectOptionsPart");
  } else {
    // Both texts are taken with their explicit lengths, so no terminator is needed in the part.
    mion::basic_string<char, mion::char_traits<char>> text(reinterpret_cast<const char*>(name), nameLength, *allocator);
    text.append(reinterpret_cast<const char*>(id), idLength);
    dbsid.set(text.c_str(), static_cast<std::int64_t>(text.size()), VELQOR_StringEncodingType::CESU8);
  }
  if (os != nullptr) {
    *os << "dbsid=" << dbsid.buffer();
    os->put('\n');
  }
}

// Applies the server's connect options. Without full it handles just what belongs to the one
// physical connection: its server connection ID, the trace and the compression. With full it goes
// on to the settings of the whole logical connection. Missing options are a failure without full;
// with full they lead to fallback values, and the checks after the branch still run.
VELQOR_Retcode Connection::evaluateConnectOptions(PhysicalConnection& physicalConnection, Options& options,
                                                  int& indexServerCount, bool& mismatch, bool full) {
  Ostream* os = sqlTraceStream_();
  // Stays 0 if there are no options, so a DATAFORMATSUPPORT of 3 or more then fails the check
  // further down.
  int engineDataFormat = 0;
  if (options.isEmpty()) {
    line(os, "*** NO VALID CONNECT OPTION REPL ***");
    if (!full) return VELQOR_NOT_OK;
    m_dataFormatVersion = 0;
    m_maxBatchRows = 32767;
    m_distributionMode = P::DistributionMode::Off;
    m_cachedViewTimestamps = false;
  } else {
    // -1 stands for a connection ID the server did not send.
    physicalConnection.serverConnectionId = intOption(options, Key::ConnectionID, -1);
    if (tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Packet)) {
      Ostream& packet = *tracer->getStream();
      packet << "PROTOCOL CONNECT OPTIONS RECEIVED FROM SERVER:";
      mion::endl(packet);
      packet << options;
    }
    if (os != nullptr) {
      *os << "::CONNECTION REPLY " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
          << "  SERVER CONNECTION ID: " << physicalConnection.serverConnectionId
          << "\n  CLIENT CONNECTION ID: " << physicalConnection.clientConnectionId;
      os->put('\n');
      physicalConnection.sqlTrace(*os);
    }
    // Both bits are needed: 0x300 enables compression, 0x100 or 0x200 alone does not.
    if ((options.getCompressionLevelAndFlags() & 0x300) == 0x300) {
      physicalConnection.enableCompression();
      line(os, "NETWORK COMPRESSION ENABLED");
    }
    // Past this point fields of the logical connection change, which an additional physical
    // connection must not cause.
    if (!full) return VELQOR_OK;

    if (!options.getCompleteArrayExecution()) {
      m_error.setRuntimeError(*this, ERR_KERNEL_NOT_SUPPORTED, "complete array execution not enabled");
    }
    engineDataFormat = options.getEngineDataFormat();
    if (os != nullptr) {
      *os << "ENGINE DATA FORMAT VERSION: " << engineDataFormat;
      os->put('\n');
    }
    m_dataFormatVersion = static_cast<std::uint8_t>(options.getDataFormat());
    m_systemReplicationProtocolVersion = options.getActiveActiveProtocolVersion();
    if (os != nullptr) {
      if (m_systemReplicationProtocolVersion != 0) {
        *os << "SYSTEM REPLICATION PROTOCOL VERSION: " << m_systemReplicationProtocolVersion;
      } else {
        *os << "SYSTEM REPLICATION NOT SUPPORTED";
      }
      os->put('\n');
    }
    if (options.getSupportsLargeBulkOperations()) {
      m_maxBatchRows = 2147483647;
      line(os, "LARGE BULK OPERATIONS SUPPORTED");
    }
    m_serverIgnoresUnknownParts = options.getIgnoreUnknownParts() > 0;
    if (m_serverIgnoresUnknownParts) line(os, "SERVER IGNORES UNKNOWN SEGMENT PARTS");
    // The client info keeps a failed allocation as a flag. It becomes an exception here, before
    // the object is used, and doConnection reports it as a memory error.
    if (m_clientInfo.hasAllocationFailed()) throw std::bad_alloc();
    m_tarqVarcharMode = options.getTarqVarcharMode();
    if (m_tarqVarcharMode) {
      // A value already present is kept; the server's mode fills in only where there is none.
      if (!m_clientInfo.containsProperty("TARQVARCHARMODE", true)) {
        m_clientInfo.setProperty("TARQVARCHARMODE", "TRUE", kAscii);
      }
      line(os, "TARQ VARCHAR MODE ENABLED");
    }
    // Distribution is negotiated only if the server sent a mode and the topology is not ignored.
    // Either obstacle switches it off, and the trace line tells which one it was.
    if (has(options, Key::ClientDistributionMode) && !m_ignoreTopology) {
      const auto mode = static_cast<P::DistributionMode>(options.getClientDistributionMode());
      if (os != nullptr) {
        *os << "DISTRIBUTION MODE NEGOTIATED IS: " << ConnectProperties::DistributionModeToString(mode);
        os->put('\n');
      }
      updateDistributionMode(mode, indexServerCount, mismatch);
    } else {
      m_distributionNotSupported = true;
      m_distributionMode = P::DistributionMode::Off;
      line(os, m_ignoreTopology ? "DISTRIBUTION IS NOT SUPPORTED BECAUSE IGNORETOPOLOGY IS ENABLED"
                                : "DISTRIBUTION IS NOT SUPPORTED BY THE SERVER");
    }
    // The server can only take batch splitting away. If the application turned it off, a
    // supporting server does not turn it on again.
    if (!options.getSplitBatchCommands()) m_splitBatchCommands = false;
    // The table parameter option counts only together with PLX; without PLX it is not even looked
    // at.
    if (options.getPlxEnabled()) {
      m_plxEnabled = true;
      if (options.getItabParameterSupported()) {
        m_itabParameterSupported = true;
        line(os, "TARQ ITAB AS PARAMETER SUPPORTED");
      }
    }
    // Unlike batch splitting, this takes the server's answer as it is, replacing the value read
    // from the property.
    m_scrollableResult = options.getScrollableResultSetSupport();
    line(os, m_scrollableResult ? "SCROLLABLE RESULT SET SUPPORTED" : "SCROLLABLE RESULT SET REJECTED BY SERVER");
    if (options.getClientInfoNullValueSupport()) {
      m_clientInfoNullValues = true;
      line(os, "SERVER CAN HANDLE NULL VALUES FOR CLIENT INFO");
    }
    if (options.getNonTransactionalPrepareSupported()) {
      m_nonTransactionalPrepare = true;
      line(os, "PREPARE DOES NOT START TRANSACTION");
    }
    if (options.getImplicitLobStreamingSupport()) {
      m_implicitLobStreaming = true;
      line(os, "IMPLICIT LOB STREAMING SUPPORTED");
    }
    m_cachedViewTimestamps = options.getCachedViewProperty();
    line(os,
         m_cachedViewTimestamps ? "CACHED VIEW TIMESTAMPS SUPPORTED" : "CACHED VIEW TIMESTAMPS UNSUPPORTED BY SERVER");
    m_masterCommitRedirection = options.getMasterCommitRedirectionSupport();
    line(os, m_masterCommitRedirection ? "MASTER COMMIT REDIRECTION SUPPORTED"
                                       : "MASTER COMMIT REDIRECTION UNSUPPORTED BY SERVER");
    m_queryTimeoutSupported = options.getQueryTimeoutSupport();
    line(os, m_queryTimeoutSupported ? "QUERY TIMEOUT SUPPORTED" : "QUERY TIMEOUT UNSUPPORTED BY SERVER");
    m_implicitXASession = options.getImplicitXASessionSupport();
    line(os, m_implicitXASession ? "IMPLICIT XA SESSION FOR S2PC SUPPORTED"
                                 : "IMPLICIT XA SESSION FOR S2PC REJECTED BY SERVER");
    m_xaSupported = options.getXOpenXAProtocolSupport();
    line(os, m_xaSupported ? "XA TRANSACTION SUPPORTED" : "XA TRANSACTION UNSUPPORTED BY SERVER");
    if (options.getEndiannes() == 0) {
      m_serverBigEndian = true;
      line(os, "SERVER IS BIG ENDIAN");
    }
    const int waitTimeout = static_cast<int>(options.getClientReconnectWaitTimeout());
    if (os != nullptr) {
      *os << "INITIAL CLIENT RECONNECT WAIT TIMEOUT " << waitTimeout << " SEC";
      os->put('\n');
    }
    // A negative timeout leaves both fields alone; 0 is a valid value and is taken over.
    if (waitTimeout >= 0) {
      m_reconnectWaitTimeout = waitTimeout;
      m_initialReconnectWaitTimeout = waitTimeout;
    }
    // Only a RECONNECT property that is present changes the setting; otherwise the connection
    // keeps the one it has.
    if (m_connectProperties.containsProperty("RECONNECT")) {
      m_reconnectEnabled = m_connectProperties.getBooleanProperty("RECONNECT", true);
      if (os != nullptr) {
        *os << "RECONNECT SETTING BY APP: " << (m_reconnectEnabled ? "TRUE" : "FALSE");
        os->put('\n');
      }
    }
    if (m_ignoreTopology) line(os, "IGNORING TOPOLOGY UPDATE");
    if (m_splitBatchCommands) line(os, "BATCH COMMAND SPLIT ENABLED");
    if (m_partitionAwareSelect) line(os, "PARTITION AWARE CONNECTION SELECT ENABLED");
    line(os, "TRANSACTION STATUS DETECTED BY FLAGS AND FUNCTION CODE (READ TRANS)");
  }

  // Comes before the tests of m_serverVersion below, and runs for an empty reply too.
  getServerVersion(options);
  bool fallbackDefault = false;
  if (m_serverVersion.major == 4) m_cloudEdition = true;
  // Sorts servers by major version and revision. Major 4 is not old and has the fallback on by
  // default; 2 with revision 37 is old with the fallback off; 2 with revision 45 is neither old
  // nor given the fallback; 2 with revision 50 gets it; major 1 is old with the fallback off. The
  // secondarySessionFallback property overrides the default but not the age.
  if (m_serverVersion.major > 2) {
    m_oldServerVersion = false;
    fallbackDefault = true;
  } else if (m_serverVersion.major == 2) {
    m_oldServerVersion = m_serverVersion.revision < 40;
    fallbackDefault = m_serverVersion.revision >= 50;
  } else {
    m_oldServerVersion = true;
  }
  m_secondarySessionFallback = m_connectProperties.getBooleanProperty("secondarySessionFallback", fallbackDefault);
  if (os != nullptr) {
    *os << "Secondary Session Fallback: " << (m_secondarySessionFallback ? "Enabled" : "Disabled");
    os->put('\n');
    *os << "DISTRIBUTION: " << ConnectProperties::DistributionModeToString(m_distributionMode);
    os->put('\n');
  }

  if (const char* requestedText = m_connectProperties.getProperty("DATAFORMATSUPPORT", nullptr)) {
    // Only the low byte counts, so "260" requests format 4.
    const int requested = static_cast<int>(std::strtol(requestedText, nullptr, 10) & 0xFF);
    // Requests below 3 are not checked. With 10 requested and an engine at 8 the logon fails; with
    // the engine at 10 or more it passes.
    if (requested >= 3 && (engineDataFormat & 0xFF) < requested) {
      m_error.setRuntimeError(*this, ERR_DATA_FORMAT_TOO_LOW, engineDataFormat, requested);
      return VELQOR_NOT_OK;
    }
  }
  updateClientsideEncryptionVersion(options, mismatch);
  if (os != nullptr) {
    if (m_cseProtocolVersion != 0) {
      *os << "CLIENTSIDE ENCRYPTION PROTOCOL VERSION: " << m_cseProtocolVersion;
    } else {
      *os << "CLIENTSIDE ENCRYPTION NOT SUPPORTED";
    }
    os->put('\n');
  }
  line(os,
       m_staleParameterReexecute ? "STALE PARAMETER RE-EXECUTE SUPPORTED" : "STALE PARAMETER RE-EXECUTE NOT SUPPORTED");
  if (const char* batch = m_connectProperties.getProperty("CLIENTSIDE_ENCRYPTION_ALTER_TABLE_BATCHSIZE", nullptr)) {
    const long value = std::strtol(batch, nullptr, 10);
    // Zero, negative numbers and text that is no number leave the batch size unchanged.
    if (value > 0) m_cseAlterTableBatchSize = static_cast<std::int32_t>(value);
  }
  unsigned nameLength = 0;
  const unsigned char* name = options.isEmpty() ? nullptr : options.getDatabaseName(nameLength);
  // Adopts the server's database name only if the application gave none. With a name set, a later
  // getPhysicalConnection that allows redirects checks each new server for this database.
  if (m_databaseName.length() == 0 && name != nullptr) {
    m_databaseName.set(reinterpret_cast<const char*>(name), nameLength, kAscii);
  }

  // Without options no flag bit is set, so the features tested below count as not offered.
  const int flags = options.isEmpty() ? 0 : options.getFlagSet1();
  if ((flags & 0x2) != 0) {
    const char* value = m_connectProperties.getProperty("maxLazyDroppedStatements", nullptr);
    // 50 if the property is absent, otherwise limited to 0 through 100: "500" gives 100, while
    // "-5" and text that is no number give 0.
    long count = value == nullptr ? 50 : std::strtol(value, nullptr, 10);
    if (count < 0) count = 0;
    if (count > 100) count = 100;
    m_maxLazyDroppedStatements = static_cast<std::int32_t>(count);
    line(os, "SERVER SUPPORTS LAZY DROPPED STATEMENTS");
    if (os != nullptr) {
      *os << "MAX LAZY DROPPED STATEMENTS PER PHYSICAL CONNECTION: " << m_maxLazyDroppedStatements;
      os->put('\n');
    }
  } else {
    m_maxLazyDroppedStatements = 0;
    line(os, "SERVER DOES NOT SUPPORT LAZY DROPPED STATEMENTS");
  }
  // Flag lines name the setting and its value.
  auto flagLine = [os](const char* text, bool value) {
    if (os == nullptr) return;
    *os << text << (value ? "TRUE" : "FALSE");
    os->put('\n');
  };
  if ((flags & 0x1) != 0) {
    m_cursorHoldOverRollback = true;
    flagLine("CURSOR HOLD OVER ROLLBACK SUPPORTED: ", true);
  }
  m_fetchSize32Bit = (flags & 0x8) != 0;
  line(os, m_fetchSize32Bit ? "SERVER SUPPORTS 32 bit FETCHSIZE" : "SERVER DOES NOT SUPPORT 32 bit FETCHSIZE");
  // Without 32-bit support the fetch size must fit a signed 16-bit integer: 100000 is cut to
  // 32767, while 32767 itself stays.
  if (!m_fetchSize32Bit && m_fetchSize >= 32768) {
    if (os != nullptr) {
      *os << "REDUCING FETCHSIZE CONNECTION PROPERTY FROM " << m_fetchSize << " TO " << 32767;
      os->put('\n');
    }
    m_fetchSize = 32767;
  }
  if ((flags & 0x80) != 0) {
    m_implicitXAJoinOnPrepare = true;
    flagLine("IMPLICIT XA JOIN ON PREPARE SUPPORTED: ", true);
  }
  if ((flags & 0x100) != 0) {
    m_sessionContextOnSecondary = true;
    flagLine("SERVER SUPPORTS SESSION CONTEXT ON SECONDARY CONNECTION: ", true);
  }
  m_tableInputParameterSupport = (flags & 0x200) != 0;
  flagLine("SERVER SUPPORTS INPUT TABLE PARAMETER: ", m_tableInputParameterSupport);
  const int pingTime = options.isEmpty() ? 0 : options.getLRRPingTime();
  // The heartbeat is taken only from a server that sets 0x400. Its own ping time wins, and
  // HEARTBEATTIME counts only when that is 0. Without the bit both fields keep their former
  // values.
  if ((flags & 0x400) != 0) {
    m_heartbeatTime =
        pingTime != 0 ? pingTime : static_cast<std::int32_t>(m_connectProperties.getUInt4Property("HEARTBEATTIME", 0));
    m_idlePingDuringRequest = (flags & 0x800) != 0;
  }
  // Tests the fields rather than the flag bits, so values kept from before count as well. Prefetch
  // is switched off here but never back on.
  if (m_heartbeatTime != 0 && !m_idlePingDuringRequest) {
    m_prefetch = false;
    line(os, "DISABLING PREFETCH BECAUSE IDLE PING REQUESTED WHEN SERVER DOES NOT SUPPORT IDLE PING DURING REQUEST");
  }
  // Caps the communication timeout at 4000 times the ping time. A ping time of 30 gives 120000: a
  // timeout of 0, meaning none is set, becomes 120000, 300000 is lowered to it, and 60000 stays.
  if (pingTime > 0) {
    const std::uint32_t limit = static_cast<std::uint32_t>(pingTime) * 4000u;
    m_communicationTimeout = m_communicationTimeout == 0 ? limit : std::min(m_communicationTimeout, limit);
  }
  return VELQOR_OK;
}

}  // namespace VELQOR
