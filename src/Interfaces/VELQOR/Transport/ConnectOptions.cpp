/*
 * Turns the arguments of a connection URI, plus a few facts about the client, into the options
 * part sent when connecting. The runtime's method collects the user names and the local address
 * into a context and passes it with the URI to the free function, which adds the options one after
 * another. Some options are added every time with a default in place of a missing argument; others
 * appear only when their argument is present, true or of a known value.
 */
#include "Interfaces/VELQOR/Transport/ConnectOptions.hpp"

#include <cstdlib>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"

namespace VELQOR {

namespace {
using Communication::Protocol::ConnectOptionsEnum;
using Communication::Protocol::ConnectOptionsPart;

// A null value equals nothing, so the result of getArgument can be passed in unchecked; text must
// not be null.
bool equalsNoCase(const char* value, const char* text) {
  return value != nullptr && BasisClient::strcasecmp(value, text) == 0;
}

// "0", "NO" or "FALSE" switch a protocol version off; other values count when
// they lie from 0 to max (compared unsigned), else the default.
int protocolVersion(const char* value, unsigned max, int absent) {
  if (value == nullptr) return absent;
  if (std::strcmp(value, "0") == 0 || equalsNoCase(value, "NO") || equalsNoCase(value, "FALSE")) return 0;
  // With max 2 and default 2, "1" gives 1 and "7" gives 2. "-1" turns into a huge unsigned number
  // and also gives 2. Text without leading digits is 0 for atoi and so gives 0, not the default.
  const unsigned number = static_cast<unsigned>(std::atoi(value));
  return number <= max ? static_cast<int>(number) : absent;
}

void addString(ConnectOptionsPart& part, ConnectOptionsEnum key, const char* text) {
  (void)part.addStringOption(key, text, static_cast<unsigned>(std::strlen(text)));
}

// The distribution mode of the "DISTRIBUTION" argument: 0 off, 1 connection,
// 2 statement, 3 all.
int distributionMode(const char* value) {
  if (equalsNoCase(value, "connection")) return 1;
  if (equalsNoCase(value, "statement") || equalsNoCase(value, "statement_only")) return 2;
  if (equalsNoCase(value, "all")) return 3;
  return 0;
}
}  // namespace

void setConnectOptions(const ConnectionURI& uri, const ConnectOptionsContext& context, ConnectOptionsPart& part) {
  (void)part.addBooleanOption(ConnectOptionsEnum::CompleteArrayExecution,
                              uri.getBooleanArgument("COMPLETEARRAYEXECUTION", false));

  const char* dataFormat = uri.getArgument("DATAFORMATSUPPORT");
  // A missing argument means 8. The mask keeps the low byte, so "264" also gives 8 and "-1" gives
  // 255.
  const int version = (dataFormat != nullptr ? std::atoi(dataFormat) : 8) & 0xFF;
  (void)part.addDataFormatVersion(version);

  if (const char* anchor = uri.getArgument("CONNECTOPTIONS_ORIGINAL_ANCHORCONNID")) {
    // An anchor of 0, or text that atoi reads as 0, is treated like a missing argument.
    if (std::atoi(anchor) != 0)
      (void)part.addIntOption(ConnectOptionsEnum::OriginalAnchorConnectionID, std::atoi(anchor));
  }
  if (const char* reconnect = uri.getArgument("CONNECTOPTIONS_RECONNECTTIMEOUT"))
    (void)part.addIntOption(ConnectOptionsEnum::ClientReconnectWaitTimeout, std::atoi(reconnect));
  (void)part.addBooleanOption(ConnectOptionsEnum::LargeNumberOfParametersSupport,
                              uri.getBooleanArgument("LARGENUMBEROFPARAMETERSUPPORT", false));
  if (const char* locale = uri.getArgument("LOCALE")) addString(part, ConnectOptionsEnum::ClientLocale, locale);

  const int distribution = distributionMode(uri.getArgument("DISTRIBUTION"));
  // Mode 0, which also stands for a missing or unknown value, sends neither option; any other mode
  // sends both the switch and the mode.
  if (distribution != 0) {
    (void)part.addBooleanOption(ConnectOptionsEnum::DistributionEnabled, true);
    (void)part.addIntOption(ConnectOptionsEnum::ClientDistributionMode, distribution);
  }
  if (equalsNoCase(uri.getArgument("VARCHARMODE"), "TARQ"))
    (void)part.addBooleanOption(ConnectOptionsEnum::TarqVarcharMode, true);
  if (uri.getBooleanArgument("CACHEDVIEWTS", false))
    (void)part.addBooleanOption(ConnectOptionsEnum::CachedViewProperty, true);
  (void)part.addIntOption(ConnectOptionsEnum::ActiveActiveProtocolVersion,
                          protocolVersion(uri.getArgument("SYSTEMREPLICATION_PROTOCOL_VERSION"), 2, 2));
  const char* origin = uri.getArgument("SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE");
  // The cast makes negative numbers large, so the single test against 3 below catches both ends:
  // "2" stays 2, while "5" and "-1" become 0.
  const unsigned originSite = origin != nullptr ? static_cast<unsigned>(std::atoi(origin)) : 0;
  (void)part.addIntOption(ConnectOptionsEnum::ActiveActiveConnectionOriginSite,
                          originSite <= 3 ? static_cast<int>(originSite) : 0);
  (void)part.addBooleanOption(ConnectOptionsEnum::SelectForUpdateSupported, true);
  (void)part.addBooleanOption(ConnectOptionsEnum::MasterCommitRedirectionSupported, true);
  (void)part.addBooleanOption(ConnectOptionsEnum::ImplicitXASessionSupported, true);
  (void)part.addBooleanOption(ConnectOptionsEnum::NonTransactionalPrepare,
                              uri.getBooleanArgument("NONTRANSACTIONALPREPARE", false));
  (void)part.addIntOption(ConnectOptionsEnum::DistributionProtocolVersion, 6);
  if (uri.getBooleanArgument("TABLEOUTPUTPARAMETERSUPPORT", false))
    (void)part.addBooleanOption(ConnectOptionsEnum::TableOutputParameterMetadataSupport, true);
  if (uri.getBooleanArgument("DESCRIBETABLEOUTPUTPARAMETER", false))
    (void)part.addBooleanOption(ConnectOptionsEnum::DescribeTableOutputParameter, true);
  // The argument alone is not enough: the context must also name the result types.
  if (uri.getBooleanArgument("ROWSLOTIMAGERESULT", false) && context.rowSlotImageResultTypes != nullptr)
    (void)part.addRowSlotImageResultSupport(*context.rowSlotImageResultTypes);
  if (uri.getBooleanArgument("SCROLLABLERESULT", false))
    (void)part.addBooleanOption(ConnectOptionsEnum::ScrollableResultSet, true);
  if (const char* associated = uri.getArgument("ASSOCIATEDCONNECTIONID"))
    (void)part.addIntOption(ConnectOptionsEnum::AssociatedConnectionID, std::atoi(associated));

  const char* user = uri.getArgument("SESSIONVARIABLE:APPLICATIONUSER");
  // The context's application user steps in only when the argument is missing. An argument that is
  // present but empty skips it and goes straight to the operating system user in the next step.
  if (user == nullptr) user = context.applicationUser;
  if (user == nullptr || *user == '\0') user = context.osUser != nullptr ? context.osUser : "";
  addString(part, ConnectOptionsEnum::OSUser, user);

  (void)part.addBooleanOption(ConnectOptionsEnum::UpdateTopologyAnwhere, true);
  (void)part.addBooleanOption(ConnectOptionsEnum::QueryTimeoutSupported, true);
  (void)part.addBooleanOption(ConnectOptionsEnum::XOpenXAProtocolSupported, true);
  addString(part, ConnectOptionsEnum::FullVersionString, context.versionText != nullptr ? context.versionText : "");
  if (const char* database = uri.getArgument("DATABASENAME"))
    addString(part, ConnectOptionsEnum::DatabaseName, database);
  (void)part.addIntOption(ConnectOptionsEnum::BuildPlatform, 1);
  (void)part.addIntOption(ConnectOptionsEnum::Endianness, 1);

  const bool compressLocal = uri.getBooleanArgument("COMPRESSLOCAL", false);
  // Three cases: without COMPRESS the option carries 0x100, with a true COMPRESS 0x300, and
  // COMPRESSLOCAL raises either to 0x700. A false COMPRESS sends no option at all, whatever
  // COMPRESSLOCAL says.
  if (uri.getArgument("COMPRESS") == nullptr)
    (void)part.addIntOption(ConnectOptionsEnum::CompressionLevelAndFlags, compressLocal ? 0x700 : 0x100);
  else if (uri.getBooleanArgument("COMPRESS", false))
    (void)part.addIntOption(ConnectOptionsEnum::CompressionLevelAndFlags, compressLocal ? 0x700 : 0x300);

  (void)part.addIntOption(ConnectOptionsEnum::ClientSideColumnEncryptionVersion,
                          protocolVersion(uri.getArgument("CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION"), 3, 3));
  // On by default; only an argument that reads as false leaves the option out.
  if (uri.getBooleanArgument("STALE_PARAMETER_REEXECUTE", true))
    (void)part.addBooleanOption(ConnectOptionsEnum::ClientSideReExecutionSupported, true);

  // Bits are collected here and sent once, after the last argument that can add one. With none of
  // these arguments set the result is 0xC9F: 0x9F plus the 0xC00 of the heartbeat branch.
  int flags = 0x9F;
  if (uri.getBooleanArgument("tableInputParameterSupport", false)) flags |= 0x200;
  // The two defaults for HEARTBEATTIME differ on purpose of the branch: a missing argument counts
  // as 1 here and lets the branch run, yet goes out as ping time 0 below. An explicit 0 or a
  // WEBSOCKETURL skips both heartbeat settings.
  if (uri.getUIntArgument("HEARTBEATTIME", 1) != 0 && uri.getArgument("WEBSOCKETURL") == nullptr) {
    const char* sender = uri.getArgument("HEARTBEATSENDER");
    // Without HEARTBEATSENDER both settings apply; "SERVER" sends only the ping time, "CLIENT"
    // sets only the flag bits, and any other value does neither.
    if (sender == nullptr || equalsNoCase(sender, "SERVER"))
      (void)part.addIntOption(ConnectOptionsEnum::LRRPingTime,
                              static_cast<int>(uri.getUIntArgument("HEARTBEATTIME", 0)));
    if (sender == nullptr || equalsNoCase(sender, "CLIENT")) flags |= 0xC00;
  }
  if (uri.getBooleanArgument("LOBLocator0FullValue", false)) flags |= 0x1000;
  (void)part.addIntOption(ConnectOptionsEnum::FlagSet1, flags);

  if (const char* group = uri.getArgument("NETWORKGROUP"))
    addString(part, ConnectOptionsEnum::TopologyNetworkGroup, group);
  // The address may be empty when the socket cannot name its local end; the option is then left
  // out rather than sent empty.
  if (context.localAddress != nullptr && *context.localAddress != '\0')
    addString(part, ConnectOptionsEnum::IPAddress, context.localAddress);
}

void ClientRuntime::setConnectOptions(const mion::shared_ptr<ClientCommunication>& communication,
                                      const char* applicationUser, ConnectOptionsPart& part) {
  // Without a communication there is no URI to read, and part stays as it came.
  if (!communication) return;
  // The context holds bare pointers, so this string must live until the call below has returned.
  mion::basic_string<char> localAddress(global_allocator());
  communication->getLocalAddress(localAddress);
  ConnectOptionsContext context;
  context.applicationUser = applicationUser;
  context.osUser = getOsUsername().c_str();
  context.localAddress = localAddress.c_str();
  // The qualified name is needed: inside the class, the member of the same name hides the free
  // function.
  VELQOR::setConnectOptions(communication->getConnectionURI(), context, part);
}

}  // namespace VELQOR
