// The error list of a prepared statement's batch over several requests, on a
// server without large bulk operations (which refuses a request whose rows
// or marks are wrong): one entry per failed row, in row order, so that the
// k-th entry tells why the k-th failed row failed. A value whose conversion
// was cut or gave a warning fails its row.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::Parameter;
using VELQOR::PreparedStatement;

constexpr int NotProcessed = -10512;
// Rows of 1000 characters: a request (1 MiB) holds about a thousand of them.
constexpr std::size_t Rows = 3000;
constexpr std::size_t Width = 1000;

TestServer::Options withoutLargeBulk() {
  TestServer::Options o;
  o.extraArguments = {"--no-large-bulk"};
  return o;
}

class PreparedBatchTest : public RequestCycleTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(run("CREATE TABLE B (ID INTEGER, S NVARCHAR(1000))"), VELQOR_OK) << lastError;
  }
  void TearDown() override {
    statement.reset();
    RequestCycleTest::TearDown();
  }

  // Keys as text (badRow holds no number) and a wide text per row.
  VELQOR_Retcode insert(std::size_t badRow) {
    keys.assign(Rows * 8, 0);
    keyLengths.assign(Rows, 0);
    for (std::size_t r = 0; r < Rows; ++r) {
      keyLengths[r] = r == badRow ? std::snprintf(&keys[r * 8], 8, "x") : std::snprintf(&keys[r * 8], 8, "%d", int(r));
    }
    texts.assign(Rows * Width, 'w');
    textLengths.assign(Rows, std::int64_t(Width));
    statement = std::make_unique<PreparedStatement>(*connection);
    EXPECT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
    EXPECT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, keys.data(), keyLengths.data(), 8, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    EXPECT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), Width, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    EXPECT_EQ(statement->setRowArraySize(Rows), VELQOR_OK);
    return statement->executeBatchSelector();
  }

  std::vector<int> errorCodes() {
    std::vector<int> codes;
    VELQOR::Error& error = statement->m_error;
    for (std::uint64_t i = 0; i < error.getErrorCount(); ++i) {
      error.setCurrentIndex(i);
      codes.push_back(error.getErrorCode());
    }
    error.setCurrentIndex(0);
    return codes;
  }

  TestServer server{withoutLargeBulk()};
  std::unique_ptr<PreparedStatement> statement;
  std::vector<char> keys, texts;
  std::vector<std::int64_t> keyLengths, textLengths;
};

// Row 5 fails on the server in the first request, row 2500 cannot be
// converted: the rows of its request before it were never sent (0), it and
// every row after it failed.
TEST_F(PreparedBatchTest, ARowErrorAndALaterConversionErrorEachNameTheirRow) {
  ASSERT_TRUE(armFault("batch_row_error row=5 code=301"));
  ASSERT_EQ(insert(2500), VELQOR_NOT_OK);
  const std::int32_t* status = statement->getRowStatus();
  std::size_t sent = 0;
  while (sent < 2500 && status[sent] != 0) ++sent;
  ASSERT_GT(sent, 1000u);  // the first request, at least, ran
  ASSERT_LT(sent, 2500u);
  std::int64_t affected = 0;
  for (std::size_t r = 0; r < Rows; ++r) {
    const std::int32_t expected = r == 5 || r >= 2500 ? -2 : r < sent ? 1 : 0;
    ASSERT_EQ(status[r], expected) << r;
    affected += expected == 1 ? 1 : 0;
  }
  EXPECT_EQ(statement->getRowsAffected(), affected);
  const std::vector<int> codes = errorCodes();
  ASSERT_EQ(codes.size(), 2 + (Rows - 2501));
  EXPECT_EQ(codes[0], 301);
  EXPECT_NE(codes[1], NotProcessed);
  for (std::size_t k = 2; k < codes.size(); ++k) ASSERT_EQ(codes[k], NotProcessed) << k;
}

// The second request fails as a whole: its first row carries the server's
// error, every row of it and after it is not processed; the first request's
// rows ran.
TEST_F(PreparedBatchTest, ARequestThatFailsAsAWholeEndsTheBatch) {
  ASSERT_TRUE(armFault("error at=EXECUTE skip=1 code=4711"));
  ASSERT_EQ(insert(Rows), VELQOR_NOT_OK);
  const std::int32_t* status = statement->getRowStatus();
  std::size_t ran = 0;
  while (ran < Rows && status[ran] == 1) ++ran;
  ASSERT_GT(ran, 0u);
  for (std::size_t r = ran; r < Rows; ++r) ASSERT_EQ(status[r], -2) << r;
  EXPECT_EQ(statement->getRowsAffected(), std::int64_t(ran));
  const std::vector<int> codes = errorCodes();
  ASSERT_EQ(codes.size(), Rows - ran);
  EXPECT_EQ(codes[0], 4711);
  for (std::size_t k = 1; k < codes.size(); ++k) ASSERT_EQ(codes[k], NotProcessed) << k;
}

// An INTEGER parameter's translator that writes the value 5 and then reports
// it as `Result` (cut, or converted with a warning); without a direct writer,
// so every value goes through it.
template <VELQOR_Retcode Result>
class ReportingInt final : public VELQOR::Conversion::IntTranslator {
 public:
  using IntTranslator::IntTranslator;
  using IntTranslator::translateInput;
  VELQOR_Retcode translateInput(Part& part, VELQOR::Conversion::TranslatorHost& item, const int& value,
                                VELQOR::Conversion::WriteLOB* lob) override {
    const VELQOR_Retcode rc = IntTranslator::translateInput(part, item, value, lob);
    return rc == VELQOR_OK && value == 5 ? Result : rc;
  }
  [[nodiscard]] DirectInput directInput(VELQOR_HostType) const noexcept override { return nullptr; }
};

// The prepared statement's first parameter (INTEGER) converts through Probe,
// built in the place of the translator the prepare made.
template <class Probe>
void convertFirstParameterThrough(PreparedStatement& statement) {
  static_assert(sizeof(Probe) == sizeof(VELQOR::Conversion::IntTranslator));
  VELQOR::Conversion::Translator* made = statement.getParseInfo()->getParameterTranslator(1);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(typeid(*made) == typeid(VELQOR::Conversion::IntTranslator));
  VELQOR::Conversion::ParameterMetaDataView view;
  view.descriptor.typeCode = 3;
  view.descriptor.mode = 1;
  view.descriptor.nameOffset = ::Communication::Protocol::NoName;
  view.descriptor.length = 10;
  made->~Translator();
  new (static_cast<void*>(made)) Probe(1, 1, view, statement);
}

// A batch row whose value converts only with a cut or a warning is not sent,
// on either road (the split batch runs outside autocommit): it fails, the
// rows of its request before it were converted and never sent (0), the rows
// after it are not processed, and no row is counted.
TEST_F(PreparedBatchTest, AValueCutOrConvertedWithAWarningFailsItsRow) {
  struct Case {
    const char* what;
    const char* sql;
    void (*probe)(PreparedStatement&);
  };
  const Case cases[] = {
      {"cut", "INSERT INTO B VALUES (?, ?)", &convertFirstParameterThrough<ReportingInt<VELQOR_DATA_TRUNC>>},
      {"warning", "INSERT INTO B (ID, S) VALUES (?, ?)",
       &convertFirstParameterThrough<ReportingInt<VELQOR_SUCCESS_WITH_INFO>>},
  };
  constexpr std::size_t BatchRows = 10;
  for (const bool split : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (split ? ", split batch" : ", ordinary batch"));
      connection->setAutoCommit(!split, true);
      connection->m_splitBatchCommands = split;
      std::vector<int> ids(BatchRows);
      for (std::size_t r = 0; r < BatchRows; ++r) ids[r] = int(r);
      texts.assign(BatchRows * 8, 't');
      textLengths.assign(BatchRows, 8);
      statement = std::make_unique<PreparedStatement>(*connection);
      ASSERT_EQ(statement->prepare(c.sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
      ASSERT_NO_FATAL_FAILURE(c.probe(*statement));
      ASSERT_EQ(
          statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, ids.data(), nullptr, 4, 10, Parameter::NoScale, false),
          VELQOR_OK);
      ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), 8, 0,
                                         Parameter::NoScale, false),
                VELQOR_OK);
      ASSERT_EQ(statement->setRowArraySize(BatchRows), VELQOR_OK);
      ASSERT_EQ(statement->executeBatchSelector(), VELQOR_NOT_OK);
      const std::int32_t* status = statement->getRowStatus();
      for (std::size_t r = 0; r < BatchRows; ++r) EXPECT_EQ(status[r], r < 5 ? 0 : -2) << r;
      EXPECT_EQ(statement->getRowsAffected(), 0);
      EXPECT_EQ(errorCodes().size(), BatchRows - 5);
    }
}

}  // namespace
