/*
 * Holds the table of known connect-property keys and the readers that judge whether a text is
 * acceptable for its key. Work runs in two steps: findConnectPropertyKey turns a key into its
 * table entry, then isValidConnectPropertyValue picks the reader by the entry's kind. Switches,
 * numbers and fingerprint lists are parsed strictly, while the other kinds pass unchecked. The
 * table is constant and the functions keep nothing between calls, so the order of calls does not
 * matter.
 */
#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "BasisClient/StringFunctions.hpp"

namespace VELQOR {

namespace {

using Kind = ConnectPropertyKind;

// Upper bounds for number entries, from 2^16 - 1 to 2^63 - 1. The bounds themselves are accepted.
constexpr std::uint64_t U16 = 65535;
constexpr std::uint64_t I32 = 2147483647;
constexpr std::uint64_t U32 = 4294967295;
constexpr std::uint64_t I64 = 9223372036854775807;

// The builders without a range leave base and bounds at 0; only the Number check reads those
// fields.
constexpr ConnectPropertyKey text(const char* key) { return {key, Kind::Text, 0, 0, 0}; }
constexpr ConnectPropertyKey flag(const char* key) { return {key, Kind::Flag, 0, 0, 0}; }
constexpr ConnectPropertyKey securitySwitch(const char* key) { return {key, Kind::Switch, 0, 0, 0}; }
constexpr ConnectPropertyKey fingerprints(const char* key) { return {key, Kind::Hashes, 0, 0, 0}; }
constexpr ConnectPropertyKey internal(const char* key) { return {key, Kind::Internal, 0, 0, 0}; }
// The maximum comes before the minimum here, the reverse of the struct's order, so that most
// entries need to name only the maximum. PROXY_PORT passes (U16, 1) and becomes base 10, range 1
// to 65535; in CONNECTTIMEOUT's (U32, 0, 0) the last 0 is the base.
constexpr ConnectPropertyKey number(const char* key, std::uint64_t maximum, std::uint64_t minimum = 0, int base = 10) {
  return {key, Kind::Number, base, minimum, maximum};
}

// Serves both as a table entry and as the prefix to compare. Its array size counts the terminating
// zero, hence the "- 1" where the length is taken.
constexpr char SessionVariablePrefix[] = "SESSIONVARIABLE:";

}  // namespace

// The order carries no meaning for the lookup, which scans from the top and ignores case. Two
// entries that differ only in case would therefore hide the second one. The kind chosen here alone
// decides whether a value is checked, so a key entered as text or flag accepts anything.
const ConnectPropertyKey connectPropertyKeys[] = {
    flag("ALLOWFETCHWARNINGS"),
    internal("ANCHORCONNID"),
    internal("ANCHORLOCHOST"),
    internal("ANCHORLOCPORT"),
    text("API"),
    text("APPLICATION"),
    text("APPLICATIONUSER"),
    text("ASSOCIATEDCONNECTIONID"),
    securitySwitch("authenticationLDAPWithoutVerifiedTLS"),
    text("authenticationMethods"),
    text("authenticationX509"),
    flag("AUTOCOMMIT"),
    text("BINDADDRESS"),
    flag("CACHEDVIEWTS"),
    text("CAPTUREREPLAYSTATE"),
    text("CAPTUREREPLAYTESTNAME"),
    flag("CESU8SQL"),
    flag("CHOPBLANKS"),
    flag("CHOPBLANKSINPUT"),
    number("CLIENTRECONNECTWAITTIMEOUT", I32),
    number("CLIENTSIDE_ENCRYPTION_ALTER_TABLE_BATCHSIZE", I32),
    text("CLIENTSIDE_ENCRYPTION_KEYSTORE_FILENAME"),
    text("CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD"),
    internal("CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION"),
    fingerprints("CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS"),
    number("COMMUNICATIONTIMEOUT", U32),
    flag("COMPATIBLEMETADATA"),
    internal("COMPLETEARRAYEXECUTION"),
    flag("COMPRESS"),
    flag("COMPRESSLOCAL"),
    flag("connDownRollbackError"),
    internal("CONNECTOPTIONS_ORIGINAL_ANCHORCONNID"),
    internal("CONNECTOPTIONS_RECONNECTTIMEOUT"),
    number("CONNECTTIMEOUT", U32, 0, 0),
    text("CS"),
    text("CSE"),
    internal("CURRENTLYCONNECTEDSERVER"),
    text("CURRENTSCHEMA"),
    internal("CURRENTUSER"),
    text("CURSORHOLDABILITYTYPE"),
    text("DATABASENAME"),
    number("DATAFORMATSUPPORT", I32),
    text("DEBUG"),
    text("DECIMALPOINTSEPARATOR"),
    flag("DEFERRED_LOB_WRITING"),
    internal("DESCRIBETABLEOUTPUTPARAMETER"),
    flag("DISABLEDATETOCHARACTER"),
    text("DISTRIBUTION"),
    internal("DRIVERVERSION"),
    flag("EMPTYTIMESTAMPISNULL"),
    securitySwitch("ENCRYPT"),
    number("FETCHSIZE", U32),
    text("FILENAME"),
    text("FLUSH"),
    text("FORCE_ROUTE_TO_SITE"),
    text("HEARTBEATSENDER"),
    number("HEARTBEATTIME", U32),
    internal("HINTROUTED"),
    number("HINTROUTINGBACKOFFMAX", U32),
    number("HINTROUTINGBACKOFFMIN", U32),
    text("IGNORESERVERWARNINGS"),
    flag("IGNORETOPOLOGY"),
    internal("IS_SECONDARY_CONNECTION"),
    text("ISOLATIONLEVEL"),
    flag("ISOTIMESTAMPOUTPUT"),
    securitySwitch("kerberosDelegation"),
    text("KEY"),
    internal("LARGENUMBEROFPARAMETERSUPPORT"),
    flag("LOBLocator0FullValue"),
    flag("LOBSupportedDatabaseProcedure"),
    text("LOCALE"),
    flag("lockUserStoreOnKeyRead"),
    text("LONG"),
    number("maxLazyDroppedStatements", I32),
    text("NETWORKGROUP"),
    number("NODECONNECTTIMEOUT", U32),
    flag("NONTRANSACTIONALPREPARE"),
    text("PACKET"),
    number("PACKETSIZE", U32),
    number("PACKETSIZELIMIT", U32),
    flag("PARTITION_AWARE_CONNECTION_SELECT"),
    text("PARTITIONSELECTSTRATEGY"),
    flag("PREFETCH"),
    text("PRIMARYCONNECTION"),
    internal("PRIMARYCONNID"),
    internal("PRIMARYLOCHOST"),
    internal("PRIMARYLOCPORT"),
    text("PROXY_HOST"),
    text("PROXY_PASSWORD"),
    number("PROXY_PORT", U16, 1),
    text("PROXY_RVN_ACCOUNT"),
    text("PROXY_USERID"),
    securitySwitch("proxyHttp"),
    flag("RECONNECT"),
    text("REPLAYCONTEXTINFO"),
    flag("REPORTDECFLOATSCALE"),
    text("resolveHostName"),
    flag("routeDirectExecute"),
    flag("ROWSLOTIMAGERESULT"),
    flag("SCROLLABLERESULT"),
    flag("secondarySessionFallback"),
    text(SessionVariablePrefix),
    flag("SIMULATE_NODATAFOUND"),
    text("SITETYPE"),
    flag("SPACEOPTION"),
    text("SPATIALTYPES"),
    flag("SPLITBATCHCOMMANDS"),
    number("SPLITBATCHTHRESHOLD", I64),
    text("SQL"),
    text("SQLMODE"),
    securitySwitch("sslCreateSelfSignedCertificate"),
    text("sslCryptoProvider"),
    securitySwitch("sslDatabaseReplication"),
    text("sslHostNameInCertificate"),
    text("sslKeyStore"),
    text("sslMinProtocolVersion"),
    text("sslSNIHostname"),
    securitySwitch("sslSNIRequest"),
    text("sslTrustStore"),
    securitySwitch("sslUseDefaultTrustStore"),
    securitySwitch("sslValidateCertificate"),
    flag("STALE_PARAMETER_REEXECUTE"),
    number("STATEMENTCACHESIZE", U32),
    number("STATEMENTCACHETRACKSIZE", U32),
    internal("SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE"),
    text("SYSTEMREPLICATION_PROTOCOL_VERSION"),
    internal("TABLEOUTPUTPARAMETERSUPPORT"),
    flag("tableInputParameterSupport"),
    flag("TARQTIMEFORMAT"),
    internal("TARQVARCHARMODE"),
    number("TCPKEEPALIVECOUNT", U32),
    number("TCPKEEPALIVEIDLE", U32),
    number("TCPKEEPALIVEINTERVAL", U32),
    text("TEST_ALL_VELQOR_PCONN"),
    text("traceFile"),
    text("traceOptions"),
    text("VARCHARMODE"),
    text("VIRTUALHOSTNAME"),
    number("WEBSOCKETPINGTIMEOUT", U32),
    text("WEBSOCKETURL"),
};

// Taken here because the header declares the array without a bound, so other files cannot compute
// its size.
const std::size_t connectPropertyKeyCount = std::size(connectPropertyKeys);

// Returns a pointer into the constant table, which stays valid for the whole run and must not be
// freed. A null key gives null.
const ConnectPropertyKey* findConnectPropertyKey(const char* key) noexcept {
  if (key == nullptr) return nullptr;
  for (const ConnectPropertyKey& entry : connectPropertyKeys) {
    if (BasisClient::strcasecmp(entry.key, key) == 0) return &entry;
  }
  // Any variable name after the prefix, whatever its case.
  if (BasisClient::strncasecmp(key, SessionVariablePrefix, sizeof SessionVariablePrefix - 1) == 0) {
    // Recurses once at most: the bare prefix is itself in the table, so the inner call ends in the
    // loop. "sessionvariable:abc" thus gets the Text entry of the prefix.
    return findConnectPropertyKey(SessionVariablePrefix);
  }
  return nullptr;
}

bool isCheckedSwitch(const char* key) noexcept {
  // A null or unknown key finds no entry and so counts as no switch.
  const ConnectPropertyKey* entry = findConnectPropertyKey(key);
  return entry != nullptr && entry->kind == Kind::Switch;
}

// Compares whole words without trimming, so " 1", "ON" and an empty text all give -1, although
// "off" gives 0.
int readSwitch(const char* value) noexcept {
  for (const char* word : {"1", "TRUE", "YES"}) {
    if (BasisClient::strcasecmp(value, word) == 0) return 1;
  }
  for (const char* word : {"0", "FALSE", "NO", "OFF"}) {
    if (BasisClient::strcasecmp(value, word) == 0) return 0;
  }
  return -1;
}

// Takes one entry per round: blanks, hex digits, blanks, then a comma or the end. The list is
// emptied at the start and again on failure, so a caller never sees part of a refused value.
bool readFingerprints(const char* value, std::vector<std::string>* out) {
  if (out != nullptr) out->clear();
  // The loop's own step moves past the comma. After a trailing comma the next round finds no
  // digits and fails, as an empty value does.
  for (const char* at = value;; ++at) {
    while (*at == ' ') ++at;
    const char* first = at;
    while (std::isxdigit(static_cast<unsigned char>(*at)) != 0) ++at;
    const char* last = at;
    while (*at == ' ') ++at;
    // 64 hex digits are the 32 bytes of a SHA-256 hash. A blank inside a fingerprint ends the
    // digits early, so 32 digits, a blank and 32 more are refused.
    if (last - first != 64 || (*at != ',' && *at != '\0')) {
      if (out != nullptr) out->clear();
      return false;
    }
    if (out != nullptr) {
      out->emplace_back(first, last);
      // With one case stored, "AB.." and "ab.." become equal texts.
      for (char& c : out->back()) c = BasisClient::asciiLower(c);
    }
    if (*at == '\0') return true;
  }
}

bool isValidConnectPropertyValue(const ConnectPropertyKey& key, const char* value) noexcept {
  switch (key.kind) {
    case Kind::Switch:
      return readSwitch(value) >= 0;
    case Kind::Number: {
      // No sign, no blank: strtoull would take "-5" as 2^64 - 5.
      if (*value < '0' || *value > '9') return false;
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it on success; a leftover value would
      // refuse a good number.
      errno = 0;
      const unsigned long long n = std::strtoull(value, &end, key.base);
      // Each test catches a different text: errno a number beyond 64 bits, the end pointer "80a"
      // (and "0x10" in base 10, which stops at the x), the bounds a PROXY_PORT of 0 or 65536.
      return errno == 0 && *end == '\0' && n >= key.minimum && n <= key.maximum;
    }
    case Kind::Hashes:
      // Without a list to fill, the reader allocates nothing, which suits this noexcept function.
      return readFingerprints(value, nullptr);
    default:
      return true;
  }
}

}  // namespace VELQOR
