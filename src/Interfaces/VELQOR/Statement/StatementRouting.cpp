#include "Interfaces/VELQOR/Statement/StatementRouting.hpp"

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Statement/BatchOutcomes.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"

namespace VELQOR {

int ParseInfoPartitionHost::getParameterCount() const { return m_info.getParameterCount(); }

const Conversion::ValueMetaData* ParseInfoPartitionHost::getPartitionParameter(unsigned index) const {
  return m_info.getParameterTranslator(index);
}

SiteType ParseInfoPartitionHost::getSiteType(std::uint8_t siteId) {
  // The connection keeps its own copy of its system's site map, refreshed once per part.
  if (!m_siteTypesCopied) {
    m_connection.m_siteTypes.clear();
    for (const auto& entry : m_connection.m_systemInfo.siteTypeMap) {
      m_connection.m_siteTypes.insert(entry.first, entry.second);
    }
    m_siteTypesCopied = true;
  }
  const auto it = m_connection.m_siteTypes.find(siteId);
  return it == m_connection.m_siteTypes.end() ? SiteType::None : it->second;
}

std::uint32_t ParseInfoPartitionHost::nextRandom() { return m_connection.m_random.uRand0(); }

Ostream* ParseInfoPartitionHost::distributionTrace() { return distributionStream(m_connection.getTracer()); }

Ostream* ParseInfoPartitionHost::distributionDetailTrace() {
  Tracer* tracer = m_connection.getTracer();
  if (tracer == nullptr ||
      !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Distribution, Trace::DebugLevel)) {
    return nullptr;
  }
  return tracer->getStream();
}

void handlePartitionInformation(ParseInfo& info, Connection& connection,
                                const Communication::Protocol::PartitionInformationPart& part, bool first) {
  PartingTree& tree = info.partingTree();
  if (first) tree.clearLocation();
  ParseInfoPartitionHost host(info, connection);
  tree.addPartingNode(part, host);
}

void handleTableLocation(ParseInfo& info, Connection& connection,
                         const Communication::Protocol::TableLocationPart& part) {
  ParseInfoPartitionHost host(info, connection);
  info.partingTree().setLocations(part, host);
}

void rebindPartitionParameters(ParseInfo& info, Connection& connection) {
  const ParseInfoPartitionHost host(info, connection);
  info.partingTree().rebindParameters(host);
}

namespace {

constexpr int RoutingFallbackNative = -11001;

// One of the statement's table locations, else the primary session.
int otherSession(ParseInfo& info, Connection& connection, Error& error) {
  const PartingTree& tree = info.partingTree();
  if (!tree.locations().empty()) {
    std::uint32_t index = Connection::NoLocationIndex;
    const int id = connection.selectPhysicalConnection(tree.locations(), index, info.isUpdateCommand(), error);
    if (id != 0) return id;
  }
  return connection.getPrimaryConnection();
}

// 0 once rollbacks fired: nothing more is tried (a join would start a new
// transaction). reasons: the -11001 warning of a row that goes to another
// session than its volume's; the errors met on the way otherwise.
int selectOrFallBack(ParseInfo& info, Connection& connection, const RoutingRow& row, RoutingText& text, bool& localOnly,
                     Error& reasons, const RollbackWatch* rollbacks) {
  PartingTree& tree = info.partingTree();
  localOnly = false;
  if (connection.m_partitionAwareSelect && tree.isComplete()) {
    SiteTypeVolumeID volume;
    if (tree.computeSiteTypeVolumeID(volume, row, text, localOnly) == VELQOR_OK) {
      // A session that cannot be opened leaves the warning and gives the primary.
      const int id = connection.selectPhysicalConnection(volume, info.isUpdateCommand(), reasons);
      if (id != 0) return id;
      if (rollbacks != nullptr && rollbacks->rolledBack(connection.m_transaction)) return 0;
      // Its join was refused (reasons say why): the row goes to another session.
      localOnly = false;
      Error other(*connection.allocator);
      const int fallback = otherSession(info, connection, other);
      if (rollbacks != nullptr && rollbacks->rolledBack(connection.m_transaction)) {
        reasons.add(other);
      } else {
        connection.warnRoutingFallback(volume, reasons);
      }
      return fallback;
    }
    localOnly = false;
  }
  const int id = otherSession(info, connection, reasons);
  // No volume was asked for: nothing to warn of.
  if (rollbacks == nullptr || !rollbacks->rolledBack(connection.m_transaction)) reasons.clear();
  return id;
}

}  // namespace

int selectConnectionForRow(ParseInfo& info, Connection& connection, const RoutingRow& row, RoutingText& text,
                           bool& localOnly, Error& reasons, bool* rolledBack) {
  // A join whose reply rolled back a transaction that had written (a session
  // of it was lost): what it wrote is gone, and the row must not go on in a
  // new one as if nothing had happened.
  const bool watched = rolledBack != nullptr && connection.m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  if (rolledBack != nullptr) *rolledBack = false;
  const RollbackWatch rollbacks(connection.m_transaction);
  reasons.clear();
  const int id = selectOrFallBack(info, connection, row, text, localOnly, reasons, watched ? &rollbacks : nullptr);
  if (!watched || !rollbacks.rolledBack(connection.m_transaction)) {
    // Only the fallback's warning is the caller's, not a join's own warnings.
    if (reasons.getErrorCount() != 0 && reasons.getErrorCode() != RoutingFallbackNative) reasons.clear();
    return id;
  }
  // A reason that holds warnings only says nothing of the rollback.
  if (reasons.getErrorCount() == 0 || reasons.holdsOnlyWarnings()) {
    reasons.setRuntimeError(connection, ERR_INTERNAL_ERROR, ExecuteRolledBackSilently);
  }
  *rolledBack = true;
  return 0;
}

}  // namespace VELQOR
