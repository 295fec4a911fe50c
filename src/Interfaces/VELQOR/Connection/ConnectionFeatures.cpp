// What a live connection tells about itself and its server: the feature
// report for the application, SQL mode, cursor names, ignored server
// warnings, the force-routing check and the connection's trace block.

#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"

namespace VELQOR {

namespace {

constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;

// The keys SQLMODE=ZYRCL forces at connect.
constexpr const char* kZyrclKeys[] = {"CHOPBLANKSINPUT",
                                      "SPACEOPTION",
                                      "SIMULATE_NODATAFOUND",
                                      "TARQTIMEFORMAT",
                                      "REPORTDECFLOATSCALE",
                                      "TABLEOUTPUTPARAMETERSUPPORT",
                                      "DESCRIBETABLEOUTPUTPARAMETER"};

// Writes both states, so a key put through here is present as "1" or "0". Features put under an if
// in getConnectionFeatures are written in one state only and otherwise keep whatever was copied
// from the connect properties.
void putFlag(ConnectProperties& features, const char* key, bool on) { features.put(key, on ? "1" : "0"); }

void putNumber(ConnectProperties& features, const char* key, long long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters plus the terminator, so 24
  // bytes never truncate.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  features.put(key, text);
}

const char* transactionName(Transaction::TransactionStatus state) {
  switch (state) {
    case Transaction::READ_TRANSACTION:
      return "READ TRANSACTION";
    case Transaction::WRITE_TRANSACTION:
      return "WRITE TRANSACTION";
    // Any state other than the two named ones prints as no transaction, so the trace always has a
    // text for it.
    default:
      return "NO TRANSACTION";
  }
}

}  // namespace

void Connection::setSQLMode(int mode) {
  m_error.clear();
  if (Ostream* os = traceStream_()) {
    *os << "sqlmode=" << mode;
    mion::endl(*os);
  }
  // Must run before m_sqlMode changes: the cleanup looks at the mode being left to decide whether
  // there are forced keys to remove.
  clearZYRCLProperties();
  // A mode outside SQLMODE_ANSI to SQLMODE_ZYRCL is not refused; it falls back to
  // SQLMODE_INTERNAL. The trace above shows the number as requested, so the two can differ.
  m_sqlMode = mode >= SQLMODE_ANSI && mode <= SQLMODE_ZYRCL ? mode : SQLMODE_INTERNAL;
  m_connectProperties.put("SQLMODE", getSQLModeName());
  // Counts calls, not real changes: setting the mode that is already active raises it too.
  ++m_sqlModeChanges;
}

// Acts only when the mode still in force is ZYRCL. The keys are erased, not put back to earlier
// values, because no earlier values are kept.
void Connection::clearZYRCLProperties() {
  if (m_sqlMode != SQLMODE_ZYRCL) return;
  for (const char* key : kZyrclKeys) m_connectProperties.erase(key);
}

VELQOR_Retcode Connection::getCurrentSchema(void* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                            std::size_t bufferSize, std::int64_t* length) const {
  const VELQOR_Retcode rc = m_currentschema.convert(buffer, encoding, bufferSize, length, nullptr, true);
  if (Ostream* os = traceStream_()) {
    *os << "GET CURRENT SCHEMA: " << (buffer != nullptr && bufferSize != 0 ? static_cast<const char*>(buffer) : "")
        << " " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  return rc;
}

void Connection::getNextCursorName(EncodedString& name) {
  // fetch_add returns the value before the addition, so the 1 is added again to get this call's
  // own number: a counter at 4 becomes 5 and the name ends in 5. Taking the number in one atomic
  // step keeps two threads from getting the same one.
  const int number = m_cursorNameCounter.fetch_add(1) + 1;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  // The prefix goes in first and the digits are appended to it, with no separator between them.
  name.set(m_cursorNamePrefix.buffer(), static_cast<std::int64_t>(m_cursorNamePrefix.length()), kAscii);
  (void)name.append(digits, kAscii, static_cast<std::int64_t>(std::strlen(digits)));
}

VELQOR_Retcode Connection::getConnectionFeatures(ConnectProperties& features) {
  if (Ostream* os = traceStream_()) {
    *os << "::GET CONNECTION FEATURES " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  // Without a connection the caller still gets six entries, taken from the connect properties
  // alone, together with the error. The map is not cleared on this path, so other entries the
  // caller had in it stay.
  if (!m_physicalConnections.isConnected()) {
    for (const char* key : {"COMPLETEARRAYEXECUTION", "CURRENTUSER", "DATAFORMATSUPPORT", "DISTRIBUTION",
                            "LARGENUMBEROFPARAMETERSUPPORT", "RECONNECT"}) {
      features.put(key, m_connectProperties.getProperty(key, nullptr));
    }
    m_error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return VELQOR_NOT_OK;
  }
  // From here the map is rebuilt from nothing. The connect settings are copied first and the
  // values held by the connection are put after them, so under a shared key the report ends with
  // the live value, not the requested one. Moving the copy further down would reverse that.
  features.clear();
  // The application gets the settings, never a secret: sensitive values read "***".
  m_connectProperties.forEachProperty([this, &features](const auto& key, const EncodedString& value) {
    if (ConnectProperties::isSensitiveProperty(EncodedString(key.c_str(), kAscii, *allocator, false))) {
      features.put(key.c_str(), "***");
    } else {
      features.setProperty(key.c_str(), value, true);
    }
  });
  features.put("COMPLETEARRAYEXECUTION", "1");
  features.put("DISTRIBUTION", "OFF");
  putNumber(features, "DATAFORMATSUPPORT", m_dataFormatVersion);
  features.put("DISTRIBUTION", ConnectProperties::DistributionModeToString(m_distributionMode));
  if (m_distributionNotSupported) features.put("DISTRIBUTION_NO_SERVER_SUPPORT", "1");
  features.put("DECIMALPRECISIONASLENGTH", "1");
  features.put("EXTERNALTRACE", "1");
  {
    EncodedString anchor(*allocator, false);
    m_physicalConnections.getAnchorConnectionLocationString(anchor);
    features.setProperty("CURRENTLYCONNECTEDSERVER", anchor, true);
  }
  if (m_tarqVarcharMode) features.put("TARQVARCHARMODE", "1");
  if (m_splitBatchCommands) features.put("SPLITBATCHCOMMANDS", "1");
  putFlag(features, "PARTITION_AWARE_CONNECTION_SELECT", m_partitionAwareSelect);
  // Indexed by the numeric value of the strategy, so the order of the names must follow the
  // enumeration. A value outside FIRSTFIT to SELECTONE reads UNKNOWN; a strategy added behind
  // SELECTONE needs both a name here and a wider range check.
  static const char* const strategies[] = {"UNKNOWN", "FIRSTFIT", "ROUNDROBIN", "SELECTONE"};
  features.put("PARTITIONSELECTSTRATEGY",
               m_partitionSelectStrategy >= FIRSTFIT && m_partitionSelectStrategy <= SELECTONE
                   ? strategies[m_partitionSelectStrategy]
                   : strategies[0]);
  if (m_plxEnabled) features.put("PLXENABLED", "1");
  if (m_itabParameterSupported) features.put("TARQITABPARAMETER", "1");
  if (m_reconnectEnabled) features.put("RECONNECT", "1");
  // The id comes from the session of the transaction's primary connection. When no such session is
  // found, nothing is put for it here.
  if (const PhysicalConnection* primary = m_physicalConnections.findConnection(m_transaction.getPrimaryConnection())) {
    putNumber(features, "CONNECTIONID", primary->serverConnectionId);
  }
  putFlag(features, "SCROLLABLERESULT", m_scrollableResult);
  putFlag(features, "NONTRANSACTIONALPREPARE", m_nonTransactionalPrepare);
  putFlag(features, "CACHEDVIEWTS", m_cachedViewTimestamps);
  putFlag(features, "IGNORETOPOLOGY", m_ignoreTopology);
  putFlag(features, "PREFETCH", m_prefetch);
  putFlag(features, "QUERYTIMEOUT", m_queryTimeoutSupported);
  putFlag(features, "XA_TRANSACTION", m_xaSupported);
  putNumber(features, "SYSTEMREPLICATION_PROTOCOL_VERSION", m_systemReplicationProtocolVersion);
  putNumber(features, "SPATIALTYPES", m_spatialTypes);
  putNumber(features, "ISOLATIONLEVEL", m_isolationLevel);
  const auto& sessions = m_physicalConnections.connections();
  // The first session in the container's order supplies the packet sizes here and the local
  // address further down. The pointer is borrowed from the container, so that entry must stay in
  // place until the address has been read. With no session, the class's minimum packet size and
  // default limit are reported.
  const PhysicalConnection* first = sessions.empty() ? nullptr : sessions.begin()->second.get();
  putNumber(features, "PACKETSIZE",
            first != nullptr ? static_cast<long long>(first->packetSize)
                             : static_cast<long long>(PhysicalConnection::MinimumPacketSize));
  putNumber(features, "PACKETSIZELIMIT",
            first != nullptr ? static_cast<long long>(first->packetSizeLimit)
                             : static_cast<long long>(PhysicalConnection::DefaultPacketSizeLimit));
  if (!m_proxyHost.empty()) {
    // ENCRYPT is put from m_encrypt only for an HTTP proxy; with another proxy, or none, this code
    // leaves the key as the copied settings had it.
    if (m_proxyHttp) {
      features.put("proxyHttp", "1");
      putFlag(features, "ENCRYPT", m_encrypt);
    }
    features.put("PROXY_HOST", m_proxyHost.c_str());
    putNumber(features, "PROXY_PORT", static_cast<long long>(m_proxyPort));
    // At most one identity is put, and the account wins: with both an account and a user id set,
    // only PROXY_RVN_ACCOUNT is written here.
    if (!m_proxyRvnAccount.empty()) {
      features.put("PROXY_RVN_ACCOUNT", m_proxyRvnAccount.c_str());
    } else if (!m_proxyUserId.empty()) {
      features.put("PROXY_USERID", m_proxyUserId.c_str());
    }
  }
  if (!m_webSocketUrl.empty()) features.put("WEBSOCKETURL", m_webSocketUrl.c_str());
  putFlag(features, "COMPRESS", m_physicalConnections.isCompressed());
  if (first != nullptr) {
    mion::basic_string<char, mion::char_traits<char>> address(*allocator);
    first->getLocalAddress(address);
    if (!address.empty()) features.put("ANCHORCLIENTIPADDRESS", address.c_str());
  }
  putFlag(features, "CLOUDEDITION", m_cloudEdition);
  putFlag(features, "tableInputParameterSupport", m_tableInputParameterSupport);
  // Traced last, so the trace shows the finished report in the form the application gets it.
  if (Ostream* os = traceStream_()) {
    *os << "CONNECTION FEATURES: " << '\n' << features;
    mion::endl(*os);
  }
  return VELQOR_OK;
}

// Rebuilds the list from the option. A missing option leaves the present list as it is, "0"
// empties it, a value that reads as true stores the single entry 0, and anything else is parsed as
// a comma-separated list of codes.
void Connection::setIgnoreServerWarnings() {
  const char* value = m_connectProperties.getProperty("IGNORESERVERWARNINGS", nullptr);
  if (value == nullptr) return;
  m_ignoredServerWarnings.clear();
  if (std::strcmp(value, "0") == 0) return;
  if (m_connectProperties.getBooleanProperty("IGNORESERVERWARNINGS", false)) {
    // A 0 in the list can only come from here, since the parser below keeps nothing but positive
    // numbers.
    m_ignoredServerWarnings.push_back(0);
    return;
  }
  Ostream* os = traceStream_();
  long long item = 0;
  bool invalid = false;
  // Walks the text once, terminator included, so the last item needs no comma behind it. For
  // "301,,12x,5000000000,7" the list becomes 301 and 7: the empty item is still 0, 12x is invalid,
  // and 5000000000 is above the 32-bit limit. A blank counts as a bad character too, so "301, 302"
  // keeps only 301.
  for (std::size_t at = 0;; ++at) {
    const char c = value[at];
    if (c == ',' || c == '\0') {
      if (!invalid && item > 0 && item <= 0x7FFFFFFF) {
        m_ignoredServerWarnings.push_back(static_cast<std::int32_t>(item));
        if (os != nullptr) {
          *os << "sqlcode=" << item;
          mion::endl(*os);
        }
      }
      item = 0;
      invalid = false;
      if (c == '\0') break;
    } else if (invalid) {
      continue;  // the rest of a bad item
    } else if (c >= '0' && c <= '9') {
      // Saturates above the 32-bit range, so an overlong item is dropped, not wrapped.
      item = item > 0x7FFFFFFF ? item : item * 10 + (c - '0');
    } else {
      // The digits read so far are discarded with the item at the next comma. Since the rest of
      // the item is skipped, the message appears once per bad item; for "12x" it names position 3,
      // counted from 1.
      invalid = true;
      if (os != nullptr) {
        *os << "INVALID SQLCODE FOUND NEAR POSITION " << (at + 1)
            << " IN THE IGNORESERVERWARNINGS CONNECTION OPTION VALUE. INVALID NUMBERS WILL BE SKIPPED";
        mion::endl(*os);
      }
    }
  }
}

// Returns 0 when force routing is possible, else the code of the first condition that fails. A
// read transaction does not block it: with a nonzero protocol version, a read transaction and
// isolation level 2, the result is ERR_FORCE_ROUTING_ISOLATION_LEVEL.
int Connection::getForceRoutedErrorCode() const {
  if (m_systemReplicationProtocolVersion == 0) return ERR_FORCE_ROUTING_NOT_AVAILABLE;
  if (m_transaction.getState() == Transaction::WRITE_TRANSACTION) return ERR_FORCE_ROUTING_OPEN_TRANSACTION;
  if (m_isolationLevel <= 1) return 0;
  return ERR_FORCE_ROUTING_ISOLATION_LEVEL;
}

Ostream& Connection::distTrace(Ostream& os) const {
  os << "==CONNECTION TRACE - " << currenttime << " [" << static_cast<const void*>(this) << "]\n";
  // Read once, so the state line and the choice of block below cannot contradict each other.
  const bool connected = m_physicalConnections.isConnected();
  os << "  LAST KNOWN STATE    : " << (connected ? "CONNECTED" : "DISCONNECTED") << '\n';
  if (connected) {
    os << "  CONNECTED AT        : " << m_lastConnectTime << '\n';
    // Seen on a connection that was lost and is up again; the time is left out while it is not
    // valid.
    if (m_disconnectTime.valid) os << "  LAST DISCONNECTED AT: " << m_disconnectTime << '\n';
    if (const PhysicalConnection* anchor = m_physicalConnections.findConnection(getAnchorConnectionId())) {
      os << "  SERVER CONNECTION ID: " << anchor->serverConnectionId << '\n'
         << "  CLIENT CONNECTION ID: " << anchor->clientConnectionId << '\n';
    } else {
      os << "  SERVER CONNECTION ID: [INVALID ID]\n  CLIENT CONNECTION ID: [INVALID ID]\n";
    }
    const int primary = m_transaction.getPrimaryConnection();
    os << "  PRIMARY CONNECTION ID: ";
    // An id of 0 means the transaction has no primary connection.
    if (primary != 0) {
      os << primary << '\n';
    } else {
      os << "[INVALID ID]\n";
    }
    static const char* const levels[] = {"READ COMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};
    // Levels 0 and 1 share a name. A level above 3 borrows the name at index 1, which keeps the
    // index inside the table, but the true number follows in brackets: 7 prints as READ COMMITTED
    // (7).
    os << "  ISOLATION LEVEL     : " << levels[m_isolationLevel <= 3 ? m_isolationLevel : 1] << " (" << m_isolationLevel
       << ")\n"
       << "  DISTRIBUTION MODE   : " << ConnectProperties::DistributionModeToString(m_distributionMode) << '\n'
       << "  IGNORE TOPOLOGY?    : " << (m_ignoreTopology ? "YES" : "NO") << '\n'
       << "  TRANSACTION STATUS  : " << transactionName(m_transaction.getState()) << '\n'
       << "  DISTRIBUTED TRANS?  : " << (m_transaction.getToken().isEmpty() ? "NO" : "YES") << '\n';
    if (m_error.getErrorCount() != 0) {
      os << "  CURRENT SQL ERROR   : " << m_error.getErrorCode() << " / " << m_error.getErrorText() << '\n';
    }
  } else {
    os << "  CONNECTED AT        : " << m_lastConnectTime << '\n'
       << "  DISCONNECTED AT     : " << m_disconnectTime << '\n';
    if (m_error.getErrorCount() != 0) {
      os << "  LAST SQL ERROR      :" << m_error.getErrorCode() << " / " << m_error.getErrorText() << '\n';
    }
  }
  // Written in both states, so the sessions' own trace is there after a disconnect as well.
  m_physicalConnections.distTrace(os);
  os << "==END CONNECTION TRACE\n";
  return os;
}

}  // namespace VELQOR
