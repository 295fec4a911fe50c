// Data at execute of the prepared statement: the order parameters are asked
// for, the sequence errors and which of them end the exchange, batches where
// rows need data (column-wise, row-wise and bound by address), and requests
// that outgrow their buffer, against the test server.

#include "Interfaces/VELQOR/Statement/DataAtExecute.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ParameterData/ParameterDataTest.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

// Each case walks one descriptor through a list of steps, where index 0 asks for whatever comes
// next and any other number names a parameter. A step starts from the position the one before it
// left, so the order of the steps in a case matters.
TEST(DataAtExecuteDescriptor, AsksNonLOBParametersFirstAndOnlyInOrder) {
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  // One call of next: the index passed in, the return code, the current index afterwards and the
  // error, with ErrorCode(0) for a step that must record none.
  struct Step {
    int index;
    VELQOR_Retcode rc;
    std::uint32_t current;  // after the step
    ErrorCode error;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"in order",
       {{0, VELQOR_OK, 1, ErrorCode(0)},
        {0, VELQOR_OK, 3, ErrorCode(0)},
        {0, VELQOR_OK, 2, ErrorCode(0)},
        {0, VELQOR_NO_DATA_FOUND, 2, ErrorCode(0)}}},
      {"named", {{1, VELQOR_OK, 1, ErrorCode(0)}, {3, VELQOR_OK, 3, ErrorCode(0)}, {2, VELQOR_OK, 2, ErrorCode(0)}}},
      {"not listed", {{4, VELQOR_NOT_OK, 0, ERR_INVALID_PARAMETER_INDEX_NUMBER}}},
      {"negative", {{-1, VELQOR_NOT_OK, 0, ERR_INVALID_PARAMETER_INDEX_NUMBER}}},
      {"already answered", {{0, VELQOR_OK, 1, ErrorCode(0)}, {1, VELQOR_NOT_OK, 1, ERR_PARAMETER_ALREADY_PROCESSED}}},
      {"skipping one", {{2, VELQOR_NOT_OK, 0, ERR_PARAMETER_SEQUENCE_INVALID}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Statement and descriptor are new for each case, so no position or error carries over from
    // the case before.
    Statement item(*connection);
    DataAtExecuteDescriptor d(item, *connection->allocator);
    // Non-LOB parameters 3 and 1 are met in parameter order, the LOB 2 between them.
    d.addParameter(1);
    // The LOB is added second but asked for last: the case "in order" moves through 1, 3 and 2,
    // and the fourth call finds nothing left and keeps the current index at 2.
    d.addLOBParameter(2);
    d.addParameter(3);
    for (const Step& step : c.steps) {
      // Cleared before the call, so the error count checked below belongs to this step alone.
      item.m_error.clear();
      EXPECT_EQ(d.next(step.index, item.m_error, item), step.rc) << step.index;
      // A refused step does not move the descriptor: asking for 2 first leaves the index at 0, and
      // naming 1 again after it was reached leaves it at 1.
      EXPECT_EQ(d.currentIndex(), step.current);
      EXPECT_EQ(item.m_error.getErrorCount() != 0, step.error != ErrorCode(0));
    }
  }
  // The statements were made on this connection and end with each pass of the loop, so none is
  // left when the connection goes back.
  environment.releaseConnection(connection);
}

// Shorthands for the two calls of the exchange, used on the statement of the base fixture: next
// asks which parameter needs data, piece supplies some of it.
class DataAtExecuteTest : public VELQOR::testing::ParameterDataTest {
 protected:
  // The index works both ways: ask goes in through it, 0 for the next in order or a number to name
  // one, and the call replaces it with the parameter that wants data. The address receives the one
  // bound for that parameter and row.
  VELQOR_Retcode next(int& index, void*& address, int ask = 0) {
    index = ask;
    return statement->nextParameterByIndex(index, address);
  }

  // Sends the text by its byte count, without a terminator. The tests pass temporaries and the
  // length is a local, so they rely on putData being done with both when it returns; the cast is
  // there because it takes a pointer to non-const data.
  VELQOR_Retcode piece(const std::string& text) {
    std::int64_t length = std::int64_t(text.size());
    return statement->putData(const_cast<char*>(text.data()), &length);
  }
};

TEST_F(DataAtExecuteTest, OneRowAskedInOrderSentWhenTheLastValueIsIn) {
  run("CREATE TABLE T (A NVARCHAR(20), B INTEGER, C NVARCHAR(20))");
  prepare("INSERT INTO T VALUES (?, ?, ?)");
  char a[8] = "", c[8] = "";
  std::int32_t b = 5;
  // Two ways to mark a value as given at execute: the plain constant says nothing about the size,
  // while the offset minus 7 also announces 7 bytes, the size of "seven!!" sent for the third
  // parameter below. The integer has an ordinary length and is read from its variable.
  std::int64_t atExecute = Parameter::DataAtExecute, announced = Parameter::DataAtExecuteOffset - 7, four = 4;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, a, &atExecute, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &b, &four, 4, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_ASCII, c, &announced, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);

  int index = 0;
  void* address = nullptr;
  // No exchange is open before execute, so asking is a sequence error, yet the statement can still
  // be executed right after it.
  EXPECT_EQ(next(index, address), VELQOR_NOT_OK);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Function sequence error (data for execution expected)");
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
  EXPECT_EQ(piece("x"), VELQOR_NOT_OK);  // before the first parameter was asked for: 98, the exchange stays
  // Bindings are refused while values are outstanding. The refusal does not end the exchange, as
  // the next call goes on with parameter 1.
  EXPECT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &b, &four, 4, 0, Parameter::NoScale, false),
            VELQOR_NOT_OK);
  ASSERT_EQ(next(index, address), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  EXPECT_EQ(index, 1);
  EXPECT_EQ(address, static_cast<void*>(a));
  // Two pieces of one character value are joined. Together they have 12 bytes, more than the 8 of
  // the bound buffer, so the buffer's size does not limit a value given at execute.
  ASSERT_EQ(piece("Hello, "), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(piece("world"), VELQOR_OK) << statement->m_error.getErrorText();
  // Parameter 3 may be named here because it is the next one at execute: parameter 2 has its value
  // from the binding and is not asked for.
  ASSERT_EQ(next(index, address, 3), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  EXPECT_EQ(index, 3);
  EXPECT_EQ(address, static_cast<void*>(c));
  ASSERT_EQ(piece("seven!!"), VELQOR_OK);
  // With no parameter left, the same call that asks for data completes the execution, and its
  // return code is the result of the insert.
  ASSERT_EQ(next(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 1);
  EXPECT_EQ(statement->getDataAtExecuteState(), DataAtExecuteState::None);
  EXPECT_EQ(next(index, address), VELQOR_NOT_OK);  // 97
  EXPECT_EQ(piece("late"), VELQOR_NOT_OK);         // 98
  EXPECT_EQ(column("SELECT A || '|' || B || '|' || C FROM T"), std::vector<std::string>{"Hello, world|5|seven!!"});
}

// Each block opens an exchange, makes one call that fails and finds the exchange closed. The next
// block's execute then shows that the statement needs neither a new prepare nor new bindings.
TEST_F(DataAtExecuteTest, ErrorsThatEndTheExchangeLeaveTheStatementUsable) {
  run("CREATE TABLE E (A NVARCHAR(20), B INTEGER)");
  prepare("INSERT INTO E VALUES (?, ?)");
  char a[4] = "";
  std::int32_t b = 0;
  std::int64_t atExecute = Parameter::DataAtExecute, bAtExecute = Parameter::DataAtExecute;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, a, &atExecute, 4, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &b, &bAtExecute, 4, 0, Parameter::NoScale, false),
            VELQOR_OK);
  int index = 0;
  void* address = nullptr;
  // Each runs until the failing call and expects the exchange to be over.
  auto expectEnded = [&](const char* text) {
    EXPECT_STREQ(statement->m_error.getErrorText(), text);
    EXPECT_EQ(statement->getDataAtExecuteState(), DataAtExecuteState::None);
  };
  {
    SCOPED_TRACE("nextParameter without a piece: 68");
    ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
    ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
    // Parameter 1 was asked for but got no piece, so moving on would leave it without a value.
    EXPECT_EQ(next(index, address), VELQOR_NOT_OK);
    expectEnded("Parameter/Column (1) not bound.");
  }
  {
    SCOPED_TRACE("an answered parameter named again: 82");
    ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
    ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
    ASSERT_EQ(piece("a"), VELQOR_OK);
    // The number names the parameter just answered instead of the one that follows, so it is
    // refused although parameter 2 is still open.
    EXPECT_EQ(next(index, address, 1), VELQOR_NOT_OK);
    expectEnded("Requested parameter (1) was already processed");
  }
  {
    SCOPED_TRACE("a second piece of an integer: 99");
    ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
    ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
    ASSERT_EQ(piece("a"), VELQOR_OK);
    ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
    std::int32_t value = 4;
    std::int64_t length = 4;
    // An integer is complete with its first piece of 4 bytes; only character and binary values can
    // be continued, so the same call repeated fails.
    ASSERT_EQ(statement->putData(&value, &length), VELQOR_OK) << statement->m_error.getErrorText();
    EXPECT_EQ(statement->putData(&value, &length), VELQOR_NOT_OK);
    expectEnded("Non-character and non-binary data for parameter (2) for piece wise insert not allowed");
  }
  {
    SCOPED_TRACE("a piece after NULL: 102");
    ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
    ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
    // NULL is given through the length indicator with no data pointer. It is a whole value, so
    // text sent after it has nothing to be appended to.
    std::int64_t null = Parameter::NullData;
    ASSERT_EQ(statement->putData(nullptr, &null), VELQOR_OK);
    EXPECT_EQ(piece("a"), VELQOR_NOT_OK);
    expectEnded("Attempt to concatenate to a NULL or DEFAULT value for parameter (1)");
  }
  // Bindings are accepted again, and a full exchange still works.
  std::int32_t two = 2;
  std::int64_t four = 4;
  // Parameter 2 now has an ordinary length, so only parameter 1 is asked for below and a single
  // next completes the row.
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &two, &four, 4, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA);
  ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
  std::int64_t null = Parameter::NullData;
  ASSERT_EQ(statement->putData(nullptr, &null), VELQOR_OK);
  ASSERT_EQ(next(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  // The one row comes from the last exchange; the four that failed above inserted nothing.
  EXPECT_EQ(column("SELECT COALESCE(A, 'null') || B FROM E"), std::vector<std::string>{"null2"});
}

// A batch of 1,000 rows where every tenth row's text comes at execute; the
// other rows, and the integers of all rows, come from the bound arrays.
TEST_F(DataAtExecuteTest, BatchWithEveryTenthRowAtExecute) {
  run("CREATE TABLE B (K INTEGER, V NVARCHAR(40))");
  prepare("INSERT INTO B VALUES (?, ?)");
  constexpr std::uint64_t Rows = 1000;
  // Width is both the bound length and the distance between two texts. The longest, "row 999", has
  // 7 bytes and fits well into 16.
  constexpr std::int64_t Width = 16;
  std::vector<std::int32_t> keys(Rows);
  std::vector<std::int64_t> keyLengths(Rows, 4), textLengths(Rows);
  std::vector<char> texts(Rows * Width);
  for (std::uint64_t r = 0; r < Rows; ++r) {
    keys[r] = std::int32_t(r);
    const std::string text = "row " + std::to_string(r);
    std::memcpy(&texts[r * Width], text.data(), text.size());
    // Rows 9, 19 and so on up to 999 are marked, 100 in all. Their buffers hold "row 9" and the
    // like as well, so a row that wrongly took its text from the array would show up in the counts
    // at the end.
    textLengths[r] = r % 10 == 9 ? Parameter::DataAtExecute : std::int64_t(text.size());
  }
  ASSERT_EQ(statement->setRowArraySize(Rows), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys.data(), keyLengths.data(), 4, 0, Parameter::NoScale,
                                     false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), Width, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  VELQOR_Retcode rc = statement->executeBatch();
  std::uint64_t asked = 0;
  int index = 0;
  void* address = nullptr;
  while (rc == VELQOR_NEED_DATA) {
    // Each call closes the value of the row before and asks for the next one. After the last
    // marked row it returns the result of the whole batch instead, which ends the loop.
    rc = next(index, address);
    if (rc != VELQOR_NEED_DATA) break;
    // The marked rows must come in ascending order: with nothing answered yet the row is 9, after
    // one answer 19, after 99 answers 999.
    const std::uint64_t row = 10 * asked + 9;
    EXPECT_EQ(index, 2);
    // The parameter number is 2 for every marked row, so the address alone tells the rows apart:
    // row 9 is asked for at byte 9 * 16 = 144 of the array.
    ASSERT_EQ(address, static_cast<void*>(&texts[row * Width])) << row;
    ASSERT_EQ(piece("late "), VELQOR_OK);
    ASSERT_EQ(piece(std::to_string(row)), VELQOR_OK);
    ++asked;
  }
  ASSERT_EQ(rc, VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(asked, Rows / 10);
  EXPECT_EQ(statement->getRowsAffected(), std::int64_t(Rows));
  // The status array covers the rows with bound values and those completed at execute alike.
  for (std::uint64_t r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  EXPECT_EQ(column("SELECT COUNT(*) FROM B WHERE V = 'row ' || K"), std::vector<std::string>{"900"});
  // The pieces "late " and "9" make 'late 9' for key 9, which also proves that each value reached
  // its own row.
  EXPECT_EQ(column("SELECT COUNT(*) FROM B WHERE V = 'late ' || K AND K % 10 = 9"), std::vector<std::string>{"100"});
}

// Row-wise records, and pointers bound by address: the address asked for is
// the row's own, the value the row's.
TEST_F(DataAtExecuteTest, RowWiseAndByAddressBindingAskForTheRowsElement) {
  run("CREATE TABLE R (K INTEGER, V NVARCHAR(40))");
  prepare("INSERT INTO R VALUES (?, ?)");
  struct Record {
    std::int32_t key;
    char pad[4];
    std::int64_t keyLength;
    char* text;
    std::int64_t textLength;
  };
  // The record size is the step from one row to the next, so the layout is pinned: 4 bytes of key,
  // 4 of padding and three members of 8.
  static_assert(sizeof(Record) == 32);
  char first[] = "one", second[] = "two", third[] = "three";
  // The middle record announces 3 bytes at execute, the size of "TWO"; its neighbours carry the
  // lengths of their own texts.
  Record records[3] = {
      {1, {}, 4, first, 3}, {2, {}, 4, second, Parameter::DataAtExecuteOffset - 3}, {3, {}, 4, third, 5}};
  ASSERT_EQ(statement->setRowArraySize(3), VELQOR_OK);
  // From here on the bound addresses of the first record advance by 32 bytes a row, for values and
  // lengths alike.
  ASSERT_EQ(statement->setBindingType(sizeof(Record)), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &records[0].key, &records[0].keyLength, 4, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  // Bound is the address of the pointer member, not the text: for each row the pointer is read
  // from its record and the text is found through it.
  ASSERT_EQ(
      statement->bindParameterAddr(2, VELQOR_HOSTTYPE_ASCII, &records[0].text, &records[0].textLength, 8, false, false),
      VELQOR_OK);
  ASSERT_EQ(statement->executeBatch(), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  int index = 0;
  void* address = nullptr;
  ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
  EXPECT_EQ(index, 2);
  // The caller gets the pointer stored in the second record, not the address of the member that
  // holds it.
  EXPECT_EQ(address, static_cast<void*>(second));
  ASSERT_EQ(piece("TWO"), VELQOR_OK);
  ASSERT_EQ(next(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(column("SELECT K || V FROM R ORDER BY K"), (std::vector<std::string>{"1one", "2TWO", "3three"}));

  // Back to column-wise arrays.
  ASSERT_EQ(statement->setBindingType(0), VELQOR_OK);
  std::int32_t keys[2] = {4, 5};
  std::int64_t keyLengths[2] = {4, 4};
  // Column-wise, the pointers themselves form the array, one for each row.
  char* texts[2] = {first, second};
  std::int64_t textLengths[2] = {Parameter::DataAtExecute, 3};
  // The row count goes from 3 to 2 along with the arrays; with the old count a third element would
  // be read past their ends.
  ASSERT_EQ(statement->setRowArraySize(2), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys, keyLengths, 4, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameterAddr(2, VELQOR_HOSTTYPE_ASCII, texts, textLengths, 8, false, false), VELQOR_OK);
  ASSERT_EQ(statement->executeBatch(), VELQOR_NEED_DATA);
  ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
  EXPECT_EQ(address, static_cast<void*>(first));
  ASSERT_EQ(piece("FOUR"), VELQOR_OK);
  ASSERT_EQ(next(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  // Row 5 still reads "two" from the buffer for which "TWO" was supplied earlier, so a piece goes
  // to the statement and leaves the bound memory unchanged.
  EXPECT_EQ(column("SELECT K || V FROM R WHERE K > 3 ORDER BY K"), (std::vector<std::string>{"4FOUR", "5two"}));
}

// Rows that do not fit one request go in several; a row holding a value given
// at execute stays whole, its request growing past the standard packet.
TEST_F(DataAtExecuteTest, RowsSpreadOverRequestsAndAValueOutgrowsThePacket) {
  run("CREATE TABLE S (K INTEGER, V NVARCHAR(5000))");
  prepare("INSERT INTO S VALUES (?, ?)");
  // The bound texts come to 40 * 60,000 = 2,400,000 bytes.
  constexpr std::uint64_t Rows = 40;
  constexpr std::int64_t Width = 60000;
  std::vector<std::int32_t> keys(Rows);
  std::vector<std::int64_t> keyLengths(Rows, 4), textLengths(Rows, Width);
  std::vector<char> texts(Rows * Width, 'x');
  for (std::uint64_t r = 0; r < Rows; ++r) keys[r] = std::int32_t(r);
  // Row 30 has 30 complete rows before it and 9 after it, so the batch must stop in the middle for
  // the value and then go on to the end.
  textLengths[30] = Parameter::DataAtExecute;
  ASSERT_EQ(statement->setRowArraySize(Rows), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys.data(), keyLengths.data(), 4, 0, Parameter::NoScale,
                                     false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), Width, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->executeBatch(), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  int index = 0;
  void* address = nullptr;
  ASSERT_EQ(next(index, address), VELQOR_NEED_DATA);
  // One piece of 3,145,728 bytes, more than all the bound texts of the batch together.
  const std::string big(3 << 20, 'y');
  ASSERT_EQ(piece(big), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(next(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  // The count is the sum over all requests, not that of the last one.
  EXPECT_EQ(statement->getRowsAffected(), std::int64_t(Rows));
  // The lengths show that nothing was cut or lost: 39 * 60,000 + 3,145,728 = 5,485,728.
  EXPECT_EQ(column("SELECT COUNT(*) || ':' || SUM(LENGTH(V)) FROM S"),
            std::vector<std::string>{"40:" + std::to_string(39 * Width + (3 << 20))});
}

}  // namespace
