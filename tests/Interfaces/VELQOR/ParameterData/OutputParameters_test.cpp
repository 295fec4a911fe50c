// Output parameters of procedure calls against the test server's built-in
// procedures: bound and unbound outputs, getObject afterwards, NULL and
// truncated values, a failed call leaving the outputs untouched, and the
// workload replay hash over the output parameters.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "ParameterDataTest.hpp"

namespace {

using namespace VELQOR;

using OutputParametersTest = VELQOR::testing::ParameterDataTest;

TEST_F(OutputParametersTest, UnboundOutputIsReadWithGetObject) {
  prepare("CALL QESA_ADD(?, ?, ?)");
  // One length variable serves both inputs, as each is eight bytes long.
  std::int64_t a = 40, b = 2, eight = 8;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT8, &a, &eight, 8, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &b, &eight, 8, 0, Parameter::NoScale, false), VELQOR_OK);
  std::int64_t sum = 0, length = 0;
  // Before the first execute there is no output to read, which is reported as no data and not as
  // an error.
  EXPECT_EQ(statement->getObject(3, &sum, 8, VELQOR_HOSTTYPE_INT8, &length, nullptr, false), VELQOR_NO_DATA_FOUND);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getFunctionCode(), 8);
  // Read as often and in whatever host type.
  for (int round = 0; round < 2; ++round) {
    // Reading does not use the value up, so the second round must give the same result as the
    // first.
    ASSERT_EQ(statement->getObject(3, &sum, 8, VELQOR_HOSTTYPE_INT8, &length, nullptr, false), VELQOR_OK);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(length, 8);
  }
  char text[8];
  ASSERT_EQ(statement->getObject(3, text, sizeof text, VELQOR_HOSTTYPE_ASCII, &length, nullptr, true), VELQOR_OK);
  EXPECT_STREQ(text, "42");

  struct Refused {
    int index;
    std::int64_t bufferLength;
    const char* text;
  };
  // The call has three parameters, so 0 and 4 lie just outside the valid indexes. Parameter 1 is
  // valid but an input, so it has no output data, and for parameter 3 only the buffer length is
  // wrong.
  for (const Refused& r : {Refused{0, 8, "Invalid parameter index 0"}, Refused{4, 8, "Invalid parameter index 4"},
                           Refused{1, 8, "Internal error: No data available at column (1)"},
                           Refused{3, -1, "Negative buffer length for parameter (3) not allowed (found -1)"}}) {
    EXPECT_EQ(statement->getObject(r.index, &sum, r.bufferLength, VELQOR_HOSTTYPE_INT8, &length, nullptr, false),
              VELQOR_NOT_OK);
    EXPECT_STREQ(statement->m_error.getErrorText(), r.text);
  }

  // A NULL input makes a NULL sum.
  std::int64_t null = Parameter::NullData;
  // Only the length variable makes the input NULL; b still holds 2.
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &b, &null, 8, 0, Parameter::NoScale, false), VELQOR_OK);
  std::int64_t sumIndicator = 0;
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_INT8, &sum, &sumIndicator, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  // For a bound output, NULL is reported through the length variable as -1.
  EXPECT_EQ(sumIndicator, -1);
}

TEST_F(OutputParametersTest, TruncatedInOutValueAndFailedCall) {
  prepare("CALL QESA_TEXT_LENGTH(?, ?)");
  char text[10];
  std::memcpy(text, "abcdefghij", 10);
  std::int64_t textLength = 10, count = 0, countLength = 0;
  // The ten characters fill the buffer completely, which is fine for the input but leaves no byte
  // for a terminator when the text comes back.
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, text, &textLength, 10, 0, Parameter::NoScale, true),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &count, &countLength, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  // The text comes back, with no room for its terminator; the count is still filled.
  EXPECT_EQ(statement->execute(), VELQOR_DATA_TRUNC);
  EXPECT_EQ(count, 10);
  // The length reports the full ten characters, not the nine that fit. The tenth byte is left out
  // of the comparison below because the terminator needs it.
  EXPECT_EQ(textLength, 10);
  EXPECT_EQ(std::string(text, 9), "abcdefghi");

  // Replaces the statement object, so the bindings to text and count are gone and both parameters
  // must be bound anew.
  prepare("CALL QESA_FAIL(?, ?)");
  // The outputs start with recognizable values, 17 and 99, so that any write by the failed call
  // would show.
  std::int32_t code = 4711, out = 17;
  std::int64_t four = 4, outLength = 99;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &code, &four, 4, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &out, &outLength, 4, 0, Parameter::NoScale, false),
            VELQOR_OK);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  // The procedure fails with the code it was given as input, which proves that the error comes
  // from the call itself and not from binding.
  EXPECT_EQ(statement->m_error.getErrorCode(), 4711);
  EXPECT_EQ(out, 17);
  EXPECT_EQ(outLength, 99);
  // After a failed call the unbound read finds nothing either, just as before a first execute.
  EXPECT_EQ(statement->getObject(2, &out, 4, VELQOR_HOSTTYPE_INT4, &outLength, nullptr, false), VELQOR_NO_DATA_FOUND);
}

TEST_F(OutputParametersTest, WorkloadReplayOutputHashOfEachCall) {
  prepare("CALL QESA_ADD(?, ?, ?)");
  std::int64_t a = 1, b = 2, sum = 0, eight = 8, sumLength = 0;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT8, &a, &eight, 8, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &b, &eight, 8, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_INT8, &sum, &sumLength, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_OK);
  EXPECT_FALSE(statement->hasWorkloadReplayOutputParameterHash());
  // Without a hash the getter returns an empty string, not null, so callers need the has-method to
  // tell whether there is one.
  EXPECT_STREQ(statement->getWorkloadReplayOutputParameterHash(), "");

  // Runs on a statement of its own but on the same connection. The statement prepared earlier must
  // deliver hashes from its next execute on, without being prepared again.
  run("SET QESA WORKLOAD REPLAY ON");
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_TRUE(statement->hasWorkloadReplayOutputParameterHash());
  // Copied into a string of its own, since the comparison below needs the old hash after the next
  // execute has delivered another.
  const std::string first = statement->getWorkloadReplayOutputParameterHash();
  EXPECT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0], 'O');
  // The parameter is bound by address, so changing the variable is enough. The next call adds 1
  // and 3, and the new sum of 4 must change the hash.
  b = 3;
  ASSERT_EQ(statement->execute(), VELQOR_OK);
  EXPECT_NE(std::string(statement->getWorkloadReplayOutputParameterHash()), first);
  EXPECT_EQ(sum, 4);
}

}  // namespace
