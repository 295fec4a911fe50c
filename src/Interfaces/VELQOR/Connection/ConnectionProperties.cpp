// The connection's connect preparation: the property rules, the WebSocket and
// network-group settings, and logon data from a user-store key.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>
#include <cstdlib>
#include "BasisClient/StringFunctions.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/SecureStore/SecureStore.hpp"
#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/KeystoreFile.hpp"
#include "Interfaces/VELQOR/Transport/BuildInfo.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

using Communication::Protocol::DistributionMode;
constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;
constexpr VELQOR_StringEncodingType::Encoding kUtf8 = VELQOR_StringEncodingType::UTF8;

// Store text delivered into an encoded string (UTF-8).
class EncodedTarget : public SecureStore::TextTarget {
 public:
  // Holds only a reference, so the target string must outlive this object; evaluateKey builds
  // these on its stack around members of the connection.
  explicit EncodedTarget(EncodedString& target) : m_target(target) {}
  void assignUtf8(const char* text, std::size_t length) override {
    m_target.set(text, static_cast<std::int64_t>(length), kUtf8);
  }

 private:
  EncodedString& m_target;
};

// The same adapter for a SecretString: the store's password goes straight into the connection's
// m_password, and evaluateKey holds no plain copy of its own.
class SecretTarget : public SecureStore::TextTarget {
 public:
  explicit SecretTarget(SecretString& target) : m_target(target) {}
  void assignUtf8(const char* text, std::size_t length) override {
    m_target.set(text, static_cast<std::int64_t>(length), kUtf8);
  }

 private:
  SecretString& m_target;
};

// Stores nothing: for a record that is read but must not be kept.
class DiscardTarget : public SecureStore::TextTarget {
 public:
  // Ignores the text, so that the login read on a cache hit leaves host, user and database as the
  // cache has just set them.
  void assignUtf8(const char*, std::size_t) override {}
};

}  // namespace

// Matches without regard to case. Null and an unknown text both give 0, so the result does not
// tell the two apart. The numbers 1 to 3 are those getSiteTypeString turns back into text.
int Connection::parseSiteType(const char* text) noexcept {
  if (text == nullptr) return 0;
  if (BasisClient::strcasecmp(text, "PRIMARY") == 0) return 1;
  if (BasisClient::strcasecmp(text, "SECONDARY") == 0) return 2;
  if (BasisClient::strcasecmp(text, "TERTIARY") == 0) return 3;
  return 0;
}

// Reverses parseSiteType for 1 to 3; every other number, 0 included, gives "NONE". The results are
// string literals, so the caller may keep the pointer and must not free it.
const char* Connection::getSiteTypeString(int siteType) const noexcept {
  switch (siteType) {
    case 1:
      return "PRIMARY";
    case 2:
      return "SECONDARY";
    case 3:
      return "TERTIARY";
    default:
      return "NONE";
  }
}

// The error quotes the SITETYPE property when there is one. Only without it is the text derived
// from siteType: 2 gives "SECONDARY", while 0 gives "ANY" and not the "NONE" of getSiteTypeString.
void Connection::setWrongSiteTypeError(int siteType) {
  const char* fallback = siteType >= 1 && siteType <= 3 ? getSiteTypeString(siteType) : "ANY";
  m_error.setRuntimeError(*this, ERR_SITE_TYPE_CONNECT_FAILED, m_connectProperties.getProperty("SITETYPE", fallback));
}

// Returns 0, 1 or 2. The exact text "2" is tested before the boolean read, because that read can
// only tell 0 from 1; an absent property gives 0.
int Connection::evaluateSpatialSupport() const {
  const char* value = m_connectProperties.getProperty("SPATIALTYPES", nullptr);
  if (value == nullptr) return 0;
  if (std::strcmp(value, "2") == 0) return 2;
  return m_connectProperties.getBooleanProperty("SPATIALTYPES", false) ? 1 : 0;
}

// Turns the connect properties into member settings and writes some defaults and normalized values
// back. The order matters: values are checked before they are used, the WebSocket step comes
// before the network group step, which looks at m_webSocketUrl, and IGNORETOPOLOGY is applied
// after DISTRIBUTION has been parsed, so that it wins. On VELQOR_NOT_OK the failing step has set
// m_error, and members assigned before it keep their new values.
VELQOR_Retcode Connection::checkProperties() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::checkProperties");
  ConnectProperties& p = m_connectProperties;
  // Turns an allocation failure recorded by m_clientInfo into an exception, so that no connect
  // goes on with client info that may lack entries.
  if (m_clientInfo.hasAllocationFailed()) {
    throw std::bad_alloc();
  }
  if (checkPropertyValues() != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // APPLICATION and APPLICATIONUSER are filled in only when the client info has none yet.
  // DRIVERVERSION further down is written without such a test.
  if (!m_clientInfo.containsProperty("APPLICATION", true)) {
    const char* executable = System::Environment::getExecutable(true);
    m_clientInfo.setProperty("APPLICATION", executable != nullptr ? executable : "", kAscii);
  }
  if (!m_clientInfo.containsProperty("APPLICATIONUSER", true)) {
    m_clientInfo.setProperty("APPLICATIONUSER", runtime->getOsUsername().c_str(), kAscii);
  }
  m_clientInfo.setProperty("DRIVERVERSION", BuildInfo::SHORT_VERSION, kAscii);
  p.forEachProperty([this](const auto& key, const EncodedString& value) {
    static constexpr char kPrefix[] = "SESSIONVARIABLE:";
    // Passes the property on under the name that follows the prefix, in the value's own encoding.
    // The size test demands at least one character after the prefix: "SESSIONVARIABLE:X" has 17
    // characters against a prefix of 16 and arrives as "X", while the bare prefix is skipped.
    if (key.size() > sizeof kPrefix - 1 && std::strncmp(key.c_str(), kPrefix, sizeof kPrefix - 1) == 0) {
      m_clientInfo.setProperty(key.c_str() + sizeof kPrefix - 1, value.buffer(),
                               static_cast<std::int64_t>(value.length()), value.getEncoding());
    }
  });

  // These two are set whatever the application gave, unlike DISTRIBUTION and ISOLATIONLEVEL below,
  // where a given value is kept.
  p.put("COMPLETEARRAYEXECUTION", "1");
  p.put("LARGENUMBEROFPARAMETERSUPPORT", "1");
  const char* sqlMode = p.getProperty("SQLMODE", "INTERNAL");
  const bool zyrcl = std::strcmp(sqlMode, "ZYRCL") == 0;
  if (zyrcl) {
    // Without DATAFORMATSUPPORT, COMPATIBLEMETADATA defaults to 1. With a DATAFORMATSUPPORT above
    // 2, DISABLEDATETOCHARACTER defaults to 1 instead; a value of 1 or 2 adds neither. If the
    // application has set the property concerned, its value stays.
    if (!p.containsProperty("DATAFORMATSUPPORT")) {
      if (!p.containsProperty("COMPATIBLEMETADATA")) p.put("COMPATIBLEMETADATA", "1");
    } else if (std::strtol(p.getProperty("DATAFORMATSUPPORT", "1"), nullptr, 10) > 2 &&
               !p.containsProperty("DISABLEDATETOCHARACTER")) {
      p.put("DISABLEDATETOCHARACTER", "1");
    }
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
  }
  if (!p.containsProperty("DISTRIBUTION")) p.put("DISTRIBUTION", "STATEMENT");
  m_distributionMode = ConnectProperties::StringToDistributionMode(p.getProperty("DISTRIBUTION", nullptr));
  if (!p.containsProperty("ISOLATIONLEVEL")) p.put("ISOLATIONLEVEL", "1");
  m_splitBatchThreshold = std::strtoll(p.getProperty("SPLITBATCHTHRESHOLD", "0"), nullptr, 10);
  m_cachedViewTimestamps = p.getBooleanProperty("CACHEDVIEWTS", true);
  // Written back so that the property shows the value in force even when the application gave
  // none.
  p.put("CACHEDVIEWTS", m_cachedViewTimestamps ? "1" : "0");
  m_splitBatchCommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);
  m_partitionAwareSelect = p.getBooleanProperty("PARTITION_AWARE_CONNECTION_SELECT", true);
  m_ignoreTopology = p.getBooleanProperty("IGNORETOPOLOGY", false);
  m_prefetch = p.getBooleanProperty("PREFETCH", true);
  m_emptyTimestampIsNull = p.getBooleanProperty("EMPTYTIMESTAMPISNULL", true);
  m_isoTimestampOutput = p.getBooleanProperty("ISOTIMESTAMPOUTPUT", false);
  m_lobSupportedDatabaseProcedure = p.getBooleanProperty("LOBSupportedDatabaseProcedure", false);
  // Version 2 holds unless the property changes it: an explicit false gives 0, a number below 3 is
  // taken as it is, and a larger one such as 5 is ignored and leaves 2.
  m_systemReplicationProtocolVersion = 2;
  if (p.containsProperty("SYSTEMREPLICATION_PROTOCOL_VERSION")) {
    if (p.isPropertySetExplicitlyFalse("SYSTEMREPLICATION_PROTOCOL_VERSION")) {
      m_systemReplicationProtocolVersion = 0;
    } else {
      const unsigned long version = std::strtoul(p.getProperty("SYSTEMREPLICATION_PROTOCOL_VERSION", "2"), nullptr, 0);
      if (version < 3) m_systemReplicationProtocolVersion = static_cast<std::int32_t>(version);
    }
  }
  // An absent property means ROUNDROBIN, but a name that matches neither text falls to SELECTONE.
  const char* strategy = p.getProperty("PARTITIONSELECTSTRATEGY", "ROUNDROBIN");
  m_partitionSelectStrategy = BasisClient::strcasecmp(strategy, "FIRSTFIT") == 0     ? FIRSTFIT
                              : BasisClient::strcasecmp(strategy, "ROUNDROBIN") == 0 ? ROUNDROBIN
                                                                                     : SELECTONE;
  const char* primary = p.getProperty("PRIMARYCONNECTION", "ANCHOR");
  m_primaryConnectionPolicy = BasisClient::strcasecmp(primary, "LASTPRIMARY") == 0   ? LASTPRIMARY
                              : BasisClient::strcasecmp(primary, "LASTEXECUTE") == 0 ? LASTEXECUTE
                                                                                     : ANCHOR;
  // Base 0 also accepts octal and hexadecimal forms, so "010" reads as 8 here, while
  // NODECONNECTTIMEOUT below is read in base 10 and "010" gives 10.
  m_connectTimeout = static_cast<std::uint32_t>(std::strtoul(p.getProperty("CONNECTTIMEOUT", "0"), nullptr, 0));
  m_communicationTimeout = p.getUInt4Property("COMMUNICATIONTIMEOUT", 0);
  m_nodeConnectTimeout =
      static_cast<std::uint32_t>(std::strtoul(p.getProperty("NODECONNECTTIMEOUT", "60000"), nullptr, 10));
  // A set communication timeout is the upper limit for the node connect timeout, and a node
  // timeout of 0 counts as unlimited here. With COMMUNICATIONTIMEOUT 5000 the default 60000
  // becomes 5000, 3000 stays, and 0 becomes 5000.
  if (m_communicationTimeout != 0 && (m_communicationTimeout < m_nodeConnectTimeout || m_nodeConnectTimeout == 0)) {
    m_nodeConnectTimeout = m_communicationTimeout;
  }
  m_decimalSeparator = p.getProperty("DECIMALPOINTSEPARATOR", ".")[0];
  m_hasAssociatedConnection = p.containsProperty("ASSOCIATEDCONNECTIONID");
  m_fetchSize = std::strtoll(p.getProperty("FETCHSIZE", "0"), nullptr, 10);
  m_spatialTypes = evaluateSpatialSupport();
  if (p.containsProperty("IGNORESERVERWARNINGS")) setIgnoreServerWarnings();
  m_proxyHost = p.getProperty("PROXY_HOST", "");
  // The other proxy properties are read only when a proxy host is given; without one, their
  // members keep what they held.
  if (!m_proxyHost.empty()) {
    m_proxyHttp = p.getBooleanProperty("proxyHttp", false);
    // An HTTP proxy turns encryption on unless ENCRYPT was explicitly switched off. The property
    // is set along with the member, because checkPropertiesWebSocket may read m_encrypt afresh
    // from it.
    if (m_proxyHttp && !p.isPropertySetExplicitlyFalse("ENCRYPT")) {
      m_encrypt = true;
      p.put("ENCRYPT", "1");
    }
    m_proxyPort = std::strtoull(p.getProperty("PROXY_PORT", "1080"), nullptr, 10);
    m_proxyUserId = p.getProperty("PROXY_USERID", "");
    m_proxyPassword.set(p.getProperty("PROXY_PASSWORD", ""), EncodedString::NullTerminated, kAscii);
    m_proxyRvnAccount = p.getProperty("PROXY_RVN_ACCOUNT", "");
  }
  if (checkPropertiesWebSocket() != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  m_cesu8Sql = p.getBooleanProperty("CESU8SQL", true);
  {
    // Both sizes must read as whole numbers, else the cache stays off.
    char* end = nullptr;
    const char* cacheText = p.getProperty("STATEMENTCACHESIZE", "0");
    const char* trackText = p.getProperty("STATEMENTCACHETRACKSIZE", "0");
    // strtoull reports overflow through errno and does not clear it, so it is zeroed first. It
    // also accepts a minus sign and wraps the value, "-1" becoming the largest number, hence the
    // test of the first character. An overflow in the first size makes the second test fail too,
    // which changes nothing, as both are needed.
    errno = 0;
    const unsigned long long cacheSize = std::strtoull(cacheText, &end, 10);
    const bool cacheRead = end != cacheText && errno == 0 && *cacheText != '-';
    const unsigned long long trackSize = std::strtoull(trackText, &end, 10);
    const bool trackRead = end != trackText && errno == 0 && *trackText != '-';
    if (cacheRead && trackRead) m_parseInfoCache.resize(cacheSize, trackSize);
  }
  // The keystore file name is handed over only together with a password; without the password
  // property it is not looked at here.
  if (const EncodedString* keystore = p.getEncodedProperty("CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD")) {
    m_keystorePassword.set(keystore->buffer(), static_cast<std::int64_t>(keystore->length()), kAscii);
    ClientEncryption::useKeystoreFile(p.getProperty("CLIENTSIDE_ENCRYPTION_KEYSTORE_FILENAME", nullptr));
  }
  // The starting value is kept apart from the current one: reset() sends it along as a connect
  // option and restores both after its close. An absent or empty property leaves all three members
  // alone.
  const char* reconnectWait = p.getProperty("CLIENTRECONNECTWAITTIMEOUT", nullptr);
  if (reconnectWait != nullptr && *reconnectWait != '\0') {
    m_reconnectWaitTimeoutSet = true;
    m_reconnectWaitTimeout = static_cast<std::int32_t>(std::strtol(reconnectWait, nullptr, 10));
    m_initialReconnectWaitTimeout = m_reconnectWaitTimeout;
  }
  m_staleParameterReexecute = p.getBooleanProperty("STALE_PARAMETER_REEXECUTE", true);
  // Comes after DISTRIBUTION was parsed and after the WebSocket step, so it overrides the mode
  // either of them chose. The property is rewritten to agree with the member.
  if (m_ignoreTopology) {
    m_distributionMode = DistributionMode::Off;
    p.put("IGNORETOPOLOGY", "1");
    p.put("DISTRIBUTION", "OFF");
  }
  m_tableInputParameterSupport = p.getBooleanProperty("tableInputParameterSupport", false);
  m_lockUserStoreOnKeyRead = p.getBooleanProperty("lockUserStoreOnKeyRead", true);
  if (checkPropertiesNetworkGroup() != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(VELQOR_OK, frame);
}

// Checks the kinds Switch, Number and Hashes; entries of other kinds pass unread. The first
// invalid value ends the loop with an error that names its key. A switch that passes is rewritten
// to "1" or "0", so later readers meet one spelling; switches ahead of a failing entry have then
// been rewritten already.
VELQOR_Retcode Connection::checkPropertyValues() {
  ConnectProperties& p = m_connectProperties;
  for (std::size_t i = 0; i < connectPropertyKeyCount; ++i) {
    const ConnectPropertyKey& entry = connectPropertyKeys[i];
    if (entry.kind != ConnectPropertyKind::Switch && entry.kind != ConnectPropertyKind::Number &&
        entry.kind != ConnectPropertyKind::Hashes) {
      continue;
    }
    const char* value = p.getProperty(entry.key, nullptr);
    if (value == nullptr) {
      // An empty switch reads as absent but is kept only to be refused here.
      if (entry.kind != ConnectPropertyKind::Switch || !p.containsProperty(entry.key, false)) continue;
      value = "";
    }
    if (!isValidConnectPropertyValue(entry, value)) {
      // The value becomes part of the error text, so a property that counts as sensitive shows
      // "***" in its place.
      const EncodedString key(entry.key, kAscii, *allocator, false);
      m_error.setRuntimeError(*this, ERR_INVALID_CONNECT_PROPERTY_VALUE, entry.key,
                              ConnectProperties::isSensitiveProperty(key) ? "***" : value);
      return VELQOR_NOT_OK;
    }
    if (entry.kind == ConnectPropertyKind::Switch) p.put(entry.key, readSwitch(value) == 1 ? "1" : "0");
  }
  return VELQOR_OK;
}

// Reports only: an unknown key stays among the properties and does not fail the connect. The key
// is written without its value, so a password given under a mistyped key does not reach the trace.
void Connection::traceUnknownProperties() const {
  Ostream* os = traceStream_();
  if (os == nullptr) return;
  m_connectProperties.forEachProperty([os](const auto& key, const EncodedString&) {
    if (findConnectPropertyKey(key.c_str()) != nullptr) return;
    *os << "CONNECT PROPERTY NOT KNOWN TO THE CLIENT: " << key.c_str() << '\n';
    os->flush();
  });
}

// Has an effect only with a WEBSOCKETURL, where encryption and reconnect are on unless the
// properties switch them off. It has to run after DISTRIBUTION was parsed, since it may cut
// m_distributionMode down.
VELQOR_Retcode Connection::checkPropertiesWebSocket() {
  ConnectProperties& p = m_connectProperties;
  m_webSocketUrl = p.getProperty("WEBSOCKETURL", "");
  if (m_webSocketUrl.empty()) {
    return VELQOR_OK;
  }
  m_encrypt = p.getBooleanProperty("ENCRYPT", true);
  p.put("ENCRYPT", m_encrypt ? "1" : "0");
  m_webSocketPingTimeout = p.getUInt4Property("WEBSOCKETPINGTIMEOUT", DEFAULT_WEBSOCKET_PING_TIMEOUT);
  m_reconnectEnabled = p.getBooleanProperty("RECONNECT", true);
  p.put("RECONNECT", m_reconnectEnabled ? "1" : "0");
  if (isConnectionDistributionEnabled()) {
    traceLine_("WEBSOCKET CONNECTIONS DO NOT SUPPORT CONNECTION DISTRIBUTION - DISABLING CONNECTION DISTRIBUTION");
    // Removes connection distribution and keeps statement distribution: Connection becomes Off,
    // and any other mode that gets here becomes Statement. The property follows the member, so
    // both tell the same.
    m_distributionMode =
        m_distributionMode == DistributionMode::Connection ? DistributionMode::Off : DistributionMode::Statement;
    p.put("DISTRIBUTION", ConnectProperties::DistributionModeToString(m_distributionMode));
  }
  return VELQOR_OK;
}

// Takes the first source that yields a name: the NETWORKGROUP property, the fixed "websocket" when
// a WebSocket URL is set, then the environment variable. With none of them, property and member
// stay untouched. It reads m_webSocketUrl, so checkPropertiesWebSocket must have run.
VELQOR_Retcode Connection::checkPropertiesNetworkGroup() {
  ConnectProperties& p = m_connectProperties;
  mion::string value(*allocator);
  if (const char* given = p.getProperty("NETWORKGROUP", nullptr)) {
    value = given;
  } else if (!m_webSocketUrl.empty()) {
    value = "websocket";
  } else if (const char* fromEnvironment = std::getenv("QDX_NETWORK_GROUP");
             fromEnvironment != nullptr && *fromEnvironment != '\0') {
    value = fromEnvironment;
  } else {
    return VELQOR_OK;
  }
  // Accepts the printable ASCII range only; through the unsigned cast a UTF-8 byte such as 0xC3
  // compares as 195 and is refused. Lowering by arithmetic does not depend on the locale. Property
  // and member are set after the loop, so a refused name changes neither.
  for (char& c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      m_error.setRuntimeError(*this, ERR_INVALID_NETWORK_GROUP);
      return VELQOR_NOT_OK;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  p.put("NETWORKGROUP", value.c_str());
  m_networkGroup.set(value.c_str(), static_cast<std::int64_t>(value.size()), kAscii);
  return VELQOR_OK;
}

// Gives the connection a trace of its own when both traceOptions and traceFile are set; with
// either missing it succeeds without a change. As file it accepts only the names that stand for
// stdout or stderr and refuses any other with an error.
VELQOR_Retcode Connection::startConnectionTracing(const ConnectProperties& properties) {
  const char* options = properties.getProperty("traceOptions", nullptr);
  const char* fileName = properties.getProperty("traceFile", nullptr);
  if (options == nullptr || fileName == nullptr) {
    return VELQOR_OK;
  }
  if (!filenameIsStdout(fileName) && !filenameIsStderr(fileName)) {
    m_error.setRuntimeError(*this, ERR_CONNECTION_TRACE_FILE_NAME, fileName);
    return VELQOR_NOT_OK;
  }
  // Only into a trace that is on: an untraced runtime must not start a trace file of its own.
  if (Ostream* os = traceStream_()) {
    *os << "Tracing for new connection is being written to " << fileName;
    os->put('\n');
    os->flush();
  }
  // Large enough for "conn:" and the 20 digits of the largest 64-bit number, with the terminating
  // zero 26 characters.
  char label[32];
  std::snprintf(label, sizeof label, "conn:%llu", static_cast<unsigned long long>(m_connectionNumber));
  // A repeated call reuses the tracer and only renews its label, so the manager does not get a
  // second one for the same connection. The manager receives a bare pointer; m_tracer holds the
  // ownership.
  if (!m_tracer) {
    GlobalTraceManager* manager = runtime->getTraceManager();
    new (mion::sharedptr_mem_ref(m_tracer), *allocator) Tracer(runtime, manager, label);
    if (manager != nullptr) manager->addTracer(m_tracer.get());
  } else {
    m_tracer->getWriter().setLineHeader(label);
  }
  // From here on the methods of this connection trace into its own tracer. File name and options
  // are set before its stream is first asked for, so the opening lines below already follow them.
  tracer = m_tracer.get();
  tracer->getWriter().setFileName(fileName);
  tracer->setTraceOptions(TraceFlags(options, false).toString(true).c_str());
  if (auto* os = tracer->getStream()) {
    os->put('\n');
    *os << "New connection-specific trace";
    os->put('\n');
    os->put('\n');
    os->flush();
  }
  return VELQOR_OK;
}

// Fills host, database, user and password from the user-store entry named key. It returns 0 when
// the entry was found, 1 for the one name refused outright, and 100 for a name with a forbidden
// character, an entry not found or an exception from the store; m_error is set in each of these
// failures. Cache and store are used under the same runtime lock.
int Connection::evaluateKey(const char* key) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::evaluateKey");
  if (std::strcmp(key, "VAKHED") == 0) {
    m_error.setRuntimeError(*this, ERR_INVALID_KEY);
    return trace_return_1(1, frame);
  }
  // The store would refuse the name with its own source position; say what a name takes instead.
  for (const char* p = key; *p != '\0'; ++p) {
    if (!SecureStore::isKeyNameCharacter(*p)) {
      m_error.setRuntimeError(*this, ERR_INVALID_KEY_NAME);
      return trace_return_1(100, frame);
    }
  }
  // The lock is held until after the try block, and the catch block releases it on its own. A
  // return added in between would have to unlock first.
  runtime->lockSecureStore();
  mion::string path(*allocator);
  bool found = false;
  try {
    // The environment variable comes first, then the VIRTUALHOSTNAME property, then the runtime's
    // own name. An empty variable counts as unset.
    const char* host = std::getenv("ZYRLOCALHOST");
    if (host == nullptr || *host == '\0') {
      host = m_connectProperties.getProperty("VIRTUALHOSTNAME", nullptr);
    }
    if (host == nullptr) {
      host = runtime->getVirtualHostName();
    }
    SecureStore::StringTarget pathTarget(path);
    const std::int64_t time = SecureStore::getLastModifiedTime(host, false, pathTarget);
    Runtime::SecureStoreKeyCache& cache = runtime->getSecureStoreKeyCache();
    SecretTarget password(m_password);
    // A hit needs a known modification time, a store no newer than the cached entry, and the same
    // path and key. With a cached time of 500, a store time of 500 hits and 501 reads everything
    // afresh; 0 never hits.
    const bool hit = time != 0 && time <= cache.time && cache.path == path && cache.key == key;
    if (hit) {
      m_host.set(cache.environment.c_str(), static_cast<std::int64_t>(cache.environment.size()), kAscii);
      m_databaseName.set(cache.database.c_str(), static_cast<std::int64_t>(cache.database.size()), kAscii);
      m_userName.set(cache.user.c_str(), static_cast<std::int64_t>(cache.user.size()), kUtf8);
      // The cache keeps no password: it is read from the store each time.
      DiscardTarget environment, user, database;
      found = SecureStore::getLoginInformation(key, host, environment, user, password, database, true,
                                               m_lockUserStoreOnKeyRead);
    } else {
      EncodedTarget environment(m_host), user(m_userName), database(m_databaseName);
      found = SecureStore::getLoginInformation(key, host, environment, user, password, database, true,
                                               m_lockUserStoreOnKeyRead);
      if (m_userName.length() > 0) {
        m_connectProperties.setProperty("CURRENTUSER", m_userName, false);
      } else {
        m_connectProperties.erase("CURRENTUSER");
      }
      // Only an entry that was found enters the cache. The texts are converted to the same
      // encodings in which the hit branch above reads them back.
      if (found) {
        mion::string environmentText(*allocator), userText(*allocator), databaseText(*allocator);
        m_host.convert(environmentText, kAscii);
        m_userName.convert(userText, kUtf8);
        m_databaseName.convert(databaseText, kAscii);
        long long cachedTime = time;
        (void)cache.set(path.c_str(), key, environmentText.c_str(), databaseText.c_str(), userText.c_str(), cachedTime);
      }
    }
  } catch (const mion::exception& e) {
    runtime->unlockSecureStore();
    m_error.setUnexpectedException(*this, e, ERR_SECURE_STORE);
    e.mark_processed();
    return trace_return_1(100, frame);
  }
  runtime->unlockSecureStore();
  if (found) {
    return trace_return_1(0, frame);
  }
  // The path was filled through pathTarget during the time lookup. If it stayed empty there is no
  // search path to name, and the plainer error is used.
  if (path.empty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_KEY);
  } else {
    m_error.setRuntimeError(*this, ERR_INVALID_KEY_SEARCH_PATH, path.c_str());
  }
  return trace_return_1(100, frame);
}

}  // namespace VELQOR
