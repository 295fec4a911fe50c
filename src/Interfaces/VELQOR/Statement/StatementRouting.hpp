// Partition routing as the prepared statement uses it: the partition parts of
// prepare and execute replies go into the parse information's tree, and each
// execution of one row goes to the session of the volume that owns the row,
// else to one of the statement's table locations, else to the primary session.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"

namespace VELQOR {

class Connection;
class Error;
class ParseInfo;

// The tree's view of a parse information and its connection.
class ParseInfoPartitionHost : public PartitionTreeHost {
 public:
  ParseInfoPartitionHost(ParseInfo& info, Connection& connection) : m_info(info), m_connection(connection) {}
  [[nodiscard]] int getParameterCount() const override;
  [[nodiscard]] const Conversion::ValueMetaData* getPartitionParameter(unsigned index) const override;
  [[nodiscard]] SiteType getSiteType(std::uint8_t siteId) override;
  std::uint32_t nextRandom() override;
  [[nodiscard]] Ostream* distributionTrace() override;
  [[nodiscard]] Ostream* distributionDetailTrace() override;

 private:
  ParseInfo& m_info;
  Connection& m_connection;
  bool m_siteTypesCopied = false;
};

// first: the first PARTITION INFO part of a reply, which replaces the tree.
void handlePartitionInformation(ParseInfo& info, Connection& connection,
                                const Communication::Protocol::PartitionInformationPart& part, bool first);
void handleTableLocation(ParseInfo& info, Connection& connection,
                         const Communication::Protocol::TableLocationPart& part);
// After the parameters were described anew the tree keeps its parts and reads the new ones.
void rebindPartitionParameters(ParseInfo& info, Connection& connection);

// The session for row `row` of the bindings (the primary session when
// nothing else can be had). localOnly: the row's part has one volume.
// reasons is cleared; a row that goes to another session than its volume's
// (that session could not be opened or refused to join) leaves there the
// warning -11001 that says so. With rolledBack, 0 where joining a session
// rolled the transaction back: rolledBack set, the reason in reasons.
int selectConnectionForRow(ParseInfo& info, Connection& connection, const RoutingRow& row, RoutingText& text,
                           bool& localOnly, Error& reasons, bool* rolledBack = nullptr);

}  // namespace VELQOR
