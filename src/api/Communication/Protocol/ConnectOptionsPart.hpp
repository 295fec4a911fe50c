/*
 * Puts named accessors over the keyed lookup of OptionsPart. The readers differ in how they treat
 * a missing option: some return the lookup's code, some a default, some a bool, and the type code
 * set readers report presence apart from the content. Before reading many options, a caller can
 * run indexKeys, which attaches the index held in this object; copying or assigning detaches it,
 * so the target needs its own indexKeys call. The add methods write the type code sets and the
 * data format version.
 */
#pragma once
// The connect options exchanged at logon, with the accessors and defaults the
// library relies on.

#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication::Protocol {

class ConnectOptionsPart : public OptionsPart<ConnectOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  // A copy does not share the original's index.
  ConnectOptionsPart(const ConnectOptionsPart& other) : OptionsPart(other) { detachKeyIndex(); }
  // The detach must follow the base assignment, so that an index link taken over with the base
  // state is dropped as well. Assigning a part to itself also loses its index.
  ConnectOptionsPart& operator=(const ConnectOptionsPart& other) {
    OptionsPart::operator=(other);
    detachKeyIndex();
    return *this;
  }

  // For a reader about to ask for many options: each is then found without a
  // walk over the records before it.
  void indexKeys() { attachKeyIndex(m_keys); }

  // The connection id readers hand on the lookup's return code, so a missing id can be told from
  // an id of 0.
  PI_Retcode getConnectionID(int& value) { return getIntOption(ConnectOptionsEnum::ConnectionID, value); }
  PI_Retcode getAssociatedConnectionID(int& value) {
    return getIntOption(ConnectOptionsEnum::AssociatedConnectionID, value);
  }
  PI_Retcode getOriginalAnchorConnectionID(int& value) {
    return getIntOption(ConnectOptionsEnum::OriginalAnchorConnectionID, value);
  }

  // These take a failed lookup as 0, so a caller cannot tell a missing option from a stored 0.
  int getClientDistributionMode() { return intOr(ConnectOptionsEnum::ClientDistributionMode, 0); }
  int getEngineDataFormat() { return intOr(ConnectOptionsEnum::EngineDataFormatVersion, 0); }
  int getIgnoreUnknownParts() { return intOr(ConnectOptionsEnum::IgnoreUnknownParts, 0); }
  int getActiveActiveProtocolVersion() { return intOr(ConnectOptionsEnum::ActiveActiveProtocolVersion, 0); }
  int getBuildPlatform() { return intOr(ConnectOptionsEnum::BuildPlatform, 0); }
  int getClientSideColumnEncryptionVersion() { return intOr(ConnectOptionsEnum::ClientSideColumnEncryptionVersion, 0); }
  int getCompressionLevelAndFlags() { return intOr(ConnectOptionsEnum::CompressionLevelAndFlags, 0); }
  int getLRRPingTime() { return intOr(ConnectOptionsEnum::LRRPingTime, 0); }
  // A missing option becomes -1 and, after the cast, the largest unsigned value (4294967295 with a
  // 32-bit int). A stored timeout of 0 thus stays distinct from no timeout sent.
  unsigned getClientReconnectWaitTimeout() {
    return static_cast<unsigned>(intOr(ConnectOptionsEnum::ClientReconnectWaitTimeout, -1));
  }
  // Unlike its neighbours this falls back to 1, so 0 is returned just when the peer sent it.
  int getEndiannes() { return intOr(ConnectOptionsEnum::Endianness, 1); }
  int getFlagSet1() { return intOr(ConnectOptionsEnum::FlagSet1, 0); }
  int getDataFormat();

  // Callers must go by length: string options are stored with a length prefix and the next record
  // follows directly, without a terminator.
  const unsigned char* getSystemID(unsigned& length) { return getStringOption(ConnectOptionsEnum::SystemID, length); }
  const unsigned char* getClientLocale(unsigned& length) {
    return getStringOption(ConnectOptionsEnum::ClientLocale, length);
  }
  const unsigned char* getOSUser(unsigned& length) { return getStringOption(ConnectOptionsEnum::OSUser, length); }
  const unsigned char* getFullVersionString(unsigned& length) {
    return getStringOption(ConnectOptionsEnum::FullVersionString, length);
  }
  const unsigned char* getDatabaseName(unsigned& length) {
    return getStringOption(ConnectOptionsEnum::DatabaseName, length);
  }
  const unsigned char* getTopologyNetworkGroup(unsigned& length) {
    return getStringOption(ConnectOptionsEnum::TopologyNetworkGroup, length);
  }
  const unsigned char* getIPAddress(unsigned& length) { return getStringOption(ConnectOptionsEnum::IPAddress, length); }

  // The three set readers return false when the option is missing and then leave the set
  // untouched. True with an empty set is possible, so check the content too.
  bool getColumnWiseResultSetSupport(TypeCodeSet& set) {
    return getTypeCodeSet(ConnectOptionsEnum::ColumnarResultSet, set);
  }
  bool getRowSlotImageParameterSupport(TypeCodeSet& set) {
    return getTypeCodeSet(ConnectOptionsEnum::RowSlotImageParameter, set);
  }
  bool getRowSlotImageResultSupport(TypeCodeSet& set) {
    return getTypeCodeSet(ConnectOptionsEnum::RowSlotImageResultSet, set);
  }

  // The switches come back as a plain bool, which has no way to report that an option was missing.
  bool getCompleteArrayExecution() { return getBooleanOption(ConnectOptionsEnum::CompleteArrayExecution); }
  bool getSupportsLargeBulkOperations() { return getBooleanOption(ConnectOptionsEnum::SupportsLargeBulkOperations); }
  bool getTarqVarcharMode() { return getBooleanOption(ConnectOptionsEnum::TarqVarcharMode); }
  bool getSelectForUpdateSupported() { return getBooleanOption(ConnectOptionsEnum::SelectForUpdateSupported); }
  bool getSplitBatchCommands() { return getBooleanOption(ConnectOptionsEnum::SplitBatchCommands); }
  bool getUseTransactionFlagsOnly() { return getBooleanOption(ConnectOptionsEnum::UseTransactionFlagsOnly); }
  bool getTableOutputParameterMetadatSupported() {
    return getBooleanOption(ConnectOptionsEnum::TableOutputParameterMetadataSupport);
  }
  bool getItabParameterSupported() { return getBooleanOption(ConnectOptionsEnum::ItabParameter); }
  bool getScrollableResultSetSupport() { return getBooleanOption(ConnectOptionsEnum::ScrollableResultSet); }
  bool getClientInfoNullValueSupport() { return getBooleanOption(ConnectOptionsEnum::ClientInfoNullValueSupported); }
  bool getNonTransactionalPrepareSupported() { return getBooleanOption(ConnectOptionsEnum::NonTransactionalPrepare); }
  bool getPlxEnabled() { return getBooleanOption(ConnectOptionsEnum::PlxEnabled); }
  bool getUpdateTopologyAnywhere() { return getBooleanOption(ConnectOptionsEnum::UpdateTopologyAnwhere); }
  bool getImplicitLobStreamingSupport() { return getBooleanOption(ConnectOptionsEnum::ImplicitLobStreaming); }
  bool getCachedViewProperty() { return getBooleanOption(ConnectOptionsEnum::CachedViewProperty); }
  bool getXOpenXAProtocolSupport() { return getBooleanOption(ConnectOptionsEnum::XOpenXAProtocolSupported); }
  bool getMasterCommitRedirectionSupport() {
    return getBooleanOption(ConnectOptionsEnum::MasterCommitRedirectionSupported);
  }
  bool getQueryTimeoutSupport() { return getBooleanOption(ConnectOptionsEnum::QueryTimeoutSupported); }
  bool getImplicitXASessionSupport() { return getBooleanOption(ConnectOptionsEnum::ImplicitXASessionSupported); }
  bool getClientSideReExecutionSupport() {
    return getBooleanOption(ConnectOptionsEnum::ClientSideReExecutionSupported);
  }

  // Works on the two numbers alone, so a version can be settled before a part exists.
  static int matchDataFormatVersion(int client, int server);
  // May write two records. If the second fails, its code is returned and the first remains in the
  // part.
  PI_Retcode addDataFormatVersion(int version);
  // The three set writers store the full TypeCodeSet::Bytes bytes whatever the set holds, so an
  // empty set still produces an option.
  PI_Retcode addColumnWiseResultSupport(const TypeCodeSet& set) {
    return addTypeCodeSet(ConnectOptionsEnum::ColumnarResultSet, set);
  }
  PI_Retcode addRowSlotImageResultSupport(const TypeCodeSet& set) {
    return addTypeCodeSet(ConnectOptionsEnum::RowSlotImageResultSet, set);
  }
  PI_Retcode addRowSlotImageParameterSupport(const TypeCodeSet& set) {
    return addTypeCodeSet(ConnectOptionsEnum::RowSlotImageParameter, set);
  }

 private:
  // Takes any code other than PI_OK as absent, a failed read included.
  int intOr(ConnectOptionsEnum key, int absent);
  bool getTypeCodeSet(ConnectOptionsEnum key, TypeCodeSet& set);
  PI_Retcode addTypeCodeSet(ConnectOptionsEnum key, const TypeCodeSet& set);

  // Neither copy operation carries this over: a copy-constructed part starts with a default index,
  // and an assigned one keeps its old entries, detached until indexKeys runs again.
  OptionKeyIndex m_keys;  // filled by indexKeys
};

}  // namespace Communication::Protocol
