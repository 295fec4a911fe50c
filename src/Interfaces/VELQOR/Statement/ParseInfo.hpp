// What the server told about one prepared SQL text: its function code, the
// statement id per physical connection, and one translator per parameter and
// per result column. Shared (mion::smart_ptr) between prepared statements and
// the connection's statement cache; the last owner drops the statement ids on
// the server. Also the parameter metadata view of the prepared statement.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Connection/StatementID.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/ResultSet/ParameterMetaData.hpp"
#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"
#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"
#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Connection;
class Statement;

class ParseInfo final : public ParameterMetaData {
 public:
  static constexpr std::uint8_t NoForcedSite = 255;
  // Selects the form of a text the server refused to prepare as an MDX query:
  // a SELECT without statement id, executed as a direct execution.
  struct MdxTag {};

  // A null connection drops nothing (used where no session exists).
  ParseInfo(Connection* connection, mion::allocator& allocator, const EncodedString& sql, std::int16_t functionCode);
  ParseInfo(Connection* connection, mion::allocator& allocator, const EncodedString& sql, MdxTag);
  ~ParseInfo() override;
  ParseInfo(const ParseInfo&) = delete;
  ParseInfo& operator=(const ParseInfo&) = delete;

  [[nodiscard]] const EncodedString& getSQL() const noexcept { return m_sql; }
  [[nodiscard]] std::int16_t getFunctionCode() const noexcept { return m_functionCode; }
  // How running the text ends the transaction on the server: by the function
  // code the server gave, or by the first word where the code does not say.
  // Worked out once, for both DDL commit modes: every execute asks.
  [[nodiscard]] TransactionEnd transactionEnd(bool ddlAutoCommit) const noexcept {
    return m_transactionEnds[ddlAutoCommit ? 1 : 0];
  }
  // Made with MdxTag: never has a statement id, never goes as EXECUTE.
  [[nodiscard]] bool isMdx() const noexcept { return m_mdx; }
  // SELECT, SELECT FOR UPDATE and procedure calls with a result.
  // Asked after every execute: the function codes 5, 6 and 9, inline.
  [[nodiscard]] bool isQuery() const noexcept {
    return m_functionCode == 5 || m_functionCode == 6 || m_functionCode == 9;
  }
  // INSERT, UPDATE, DELETE, SELECT FOR UPDATE and procedure calls.
  [[nodiscard]] bool isUpdateCommand() const noexcept;

  // Changes with every change of the parameters' description; no two descriptions share one.
  [[nodiscard]] std::uint64_t getParameterStamp() const noexcept { return m_parameterStamp; }
  // One entry of the PARAMETERMETADATA part; false with the error on item.
  bool addParameter(const Conversion::ParameterMetaDataView& view, Statement& item);
  // The same for the result columns' description.
  [[nodiscard]] std::uint64_t getColumnStamp() const noexcept { return m_columnStamp; }
  // One entry of the RESULTSETMETADATA part; false (columns emptied) with the error on item.
  bool addColumn(const Conversion::ResultSetMetaDataView& view, Statement& item);

  // At most one id per physical connection: a known connection's id is replaced.
  void setStatementID(const StatementID& id);
  // The nil id when that connection has none.
  // Inline: every execute looks its session's id up, mostly the first.
  [[nodiscard]] const StatementID& getStatementID(int connectionID) const noexcept {
    for (const StatementID& known : m_statementIDs) {
      if (known.getConnectionID() == connectionID) return known;
    }
    return StatementID::nil();
  }
  [[nodiscard]] const mion::vector<StatementID>& getStatementIDs() const noexcept { return m_statementIDs; }
  [[nodiscard]] bool hasStatementID() const noexcept { return !m_statementIDs.empty(); }
  // Takes over the other's statement ids (replacing those of the same sessions); the other forgets them.
  void takeStatementIDs(ParseInfo& other);
  // Drops every statement id on the server (under the connection's lock) and forgets them.
  void dropStatements() noexcept;
  // Keeps text, function code and counters only (a tracked entry of the statement cache).
  void clearDescription() noexcept;
  // Before the parameters are described anew: none left; a table parameter
  // map keeps its tables and checks the new description against them.
  void resetParameters() noexcept;
  // A parameter description set aside while the parameters are described
  // anew, so that a refused new description leaves the old one in place.
  struct HeldParameters {
    explicit HeldParameters(const ParseInfo& info)
        : parameters(info.m_parameters.getAllocator()), map(info.m_parameters.getAllocator()) {}
    Conversion::TranslatorCollection parameters;
    std::uint32_t inputCount = 0;
    std::uint32_t outputCount = 0;
    bool hasLOBInput = false;
    TableParameterMap map;
  };
  // Moves the parameter description into held, then resetParameters.
  void holdParameters(HeldParameters& held);
  // Puts held back; the description made since goes into held and with it.
  void restoreParameters(HeldParameters& held);

  // The other's column description in place of this one's, under a new stamp; the other
  // gets the old one. Both of one connection (one allocator).
  void takeColumns(ParseInfo& other);
  [[nodiscard]] Conversion::TranslatorCollection& columns() noexcept { return m_columns; }
  [[nodiscard]] std::int32_t getColumnCount() const noexcept { return m_columns.size(); }
  [[nodiscard]] Conversion::Translator* getColumnTranslator(unsigned index) const noexcept;
  [[nodiscard]] std::uint32_t getInputParameterCount() const noexcept { return m_inputParameterCount; }
  [[nodiscard]] std::uint32_t getOutputParameterCount() const noexcept { return m_outputParameterCount; }
  [[nodiscard]] bool hasLOBInput() const noexcept { return m_hasLOBInput; }
  // The parameters as plain and table-typed ones (filled on connections that accept table parameters).
  [[nodiscard]] TableParameterMap& tableParameterMap() noexcept { return m_tableParameterMap; }
  [[nodiscard]] const TableParameterMap* getTableParameterMap() const override { return &m_tableParameterMap; }
  // Where the statement's rows live: table locations and the partition tree.
  [[nodiscard]] PartingTree& partingTree() noexcept { return m_partingTree; }
  [[nodiscard]] const PartingTree& partingTree() const noexcept { return m_partingTree; }

  // Statement cache bookkeeping.
  std::uint64_t m_prepareCount = 0;
  std::uint64_t m_lastDropTick = 0;
  std::uint64_t m_lastPrepareTick = 0;
  std::uint8_t m_forceRoutedSite = NoForcedSite;

  // --- ParameterMetaData ---
  [[nodiscard]] int getParameterCount() const override { return m_parameters.size(); }
  // Looked up per value on every execute: kept inline.
  [[nodiscard]] Conversion::Translator* getParameterTranslator(unsigned int index) const override {
    if (index == 0 || index > unsigned(m_parameters.size())) return nullptr;
    return m_parameters.translators()[index - 1];
  }
  [[nodiscard]] const CodePage* getCodePage() const override { return nullptr; }

 private:
  void clearParameters_() noexcept;
  void restampParameters_() noexcept;
  void restampColumns_() noexcept;

  Connection* m_connection;
  EncodedString m_sql;
  std::int16_t m_functionCode;
  // Without and with the session's DDL autocommit.
  TransactionEnd m_transactionEnds[2] = {};
  bool m_mdx = false;
  mion::vector<StatementID> m_statementIDs;
  Conversion::TranslatorCollection m_parameters;
  Conversion::TranslatorCollection m_columns;
  std::uint32_t m_inputParameterCount = 0;
  std::uint32_t m_outputParameterCount = 0;
  bool m_hasLOBInput = false;
  PartingTree m_partingTree;
  TableParameterMap m_tableParameterMap;
  std::uint64_t m_parameterStamp = 0;
  std::uint64_t m_columnStamp = 0;
};

}  // namespace VELQOR
