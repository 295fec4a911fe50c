// The field descriptions of a table against a statement prepared on the test
// server: claimed columns, type compatibility, initial fields, error texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ParameterData/ParameterDataTest.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"

namespace VELQOR {
namespace {

using testing::ParameterDataTest;

// Pins three static lookups that need no server statement: which SQL and TARQ types may be paired,
// which TARQ types can be given an initial value, and the name each type has in error texts.
TEST(TarqTypes, CompatibilityAndInitialValues) {
  const struct {
    // A plain int lets rows give bare codes such as 82 or 36 beside the named constants; the loop
    // casts it for the call.
    int sqlType;
    std::int8_t tarqType;
    bool compatible;
  } pairs[] = {
      {VELQOR_SQLTYPE_TINYINT, TYPINT1, true},
      {VELQOR_SQLTYPE_TINYINT, TYPINT, false},
      {VELQOR_SQLTYPE_SMALLINT, TYPCDAY, true},
      {VELQOR_SQLTYPE_INT, TYPWEEK, true},
      {VELQOR_SQLTYPE_INT, TYPUTCL, false},
      {VELQOR_SQLTYPE_BIGINT, TYPUTCM, true},
      {VELQOR_SQLTYPE_DECIMAL, TYPDECF34, true},
      {82, TYPDECF16, true},
      {VELQOR_SQLTYPE_DOUBLE, TYPDECF16, false},
      {VELQOR_SQLTYPE_REAL, TYPINT, false},
      {VELQOR_SQLTYPE_NVARCHAR, TYPNUM, true},
      {36, TYPCSTRING, true},
      {VELQOR_SQLTYPE_VARBINARY, TYPDECF16, true},
      {VELQOR_SQLTYPE_BINARY, TYPX, false},
      {VELQOR_SQLTYPE_DATE, TYPDATE, true},
      {VELQOR_SQLTYPE_DATE, TYPC, false},
      {63, TYPDATE, true},
      {64, TYPTIME, true},
      {VELQOR_SQLTYPE_LONGDATE, TYPUTCL, true},
      {62, TYPUTCL, false},
      {VELQOR_SQLTYPE_NCLOB, TYPCSTRING, true},
      {VELQOR_SQLTYPE_BLOB, TYPXSTRING, true},
      {VELQOR_SQLTYPE_BLOB, TYPC, false},
      {VELQOR_SQLTYPE_INT, -1, false},
      {VELQOR_SQLTYPE_INT, 60, false},
  };
  for (const auto& p : pairs) {
    // The int cast makes a failure print the type's number, since a std::int8_t would be streamed
    // as a character.
    EXPECT_EQ(PreparedStatement::checkTarqTypeCompatibility(VELQOR_SQLType(p.sqlType), p.tarqType), p.compatible)
        << p.sqlType << " " << int(p.tarqType);
  }
  // Types that must be refused, with TYPE_COUNT, 39 and -1 among them so that values that are no
  // ordinary type are tried too.
  const std::int8_t noInitial[] = {TYPTABH, TYPW,    TYP1,    TYP2,       TYPSTRUC1, TYPSTRUC2,  TYPREF, TYPOBJ1,
                                   TYPOBJ2, TYPFREF, TYPIREF, TYPBREFGEN, TYPnull,   TYPE_COUNT, 39,     -1};
  int supported = 0;
  // Tries all 256 values of the type; the counter is an int because a std::int8_t could never
  // reach 128 and end the loop.
  for (int t = -128; t < 128; ++t) supported += PreparedStatement::checkInitialTarqTypeSupported(std::int8_t(t));
  // The total catches a type that becomes supported or unsupported without being in the list
  // above; the list then tells which ones must be refused.
  EXPECT_EQ(supported, 25);
  for (std::int8_t t : noInitial) EXPECT_FALSE(PreparedStatement::checkInitialTarqTypeSupported(t)) << int(t);
  EXPECT_STREQ(tarqTypeName(TYPCDAY), "TYPCDAY");
  EXPECT_STREQ(tarqTypeName(TYPE_COUNT), "TYPE_COUNT");
  EXPECT_STREQ(tarqTypeName(-1), "UNKNOWN TARQ TYPE");
}

class TarqFieldChecks : public ParameterDataTest {
 protected:
  // Descriptors name columns by position from 0, so the cases depend on this order: a is 0, b
  // (REAL) is 1, c (DATE) is 2, d is 3 and e is 4.
  void SetUp() override {
    ParameterDataTest::SetUp();
    run("CREATE TABLE itab_check (a INT, b REAL, c DATE, d DECIMAL(10,2), e VARBINARY(10))");
  }

  // Checks the fields (type, column) against the statement; the error text on failure.
  VELQOR_Retcode check(const std::vector<std::pair<std::int8_t, int>>& fields, bool isInsert,
                       std::uint16_t& initialFields, std::string& error) {
    std::vector<VELQOR_ItabFieldDescriptor> described;
    unsigned offset = 0;
    for (const auto& [type, column] : fields) {
      // Every field gets 8 bytes at the next multiple of 8, whatever its type, so the cases differ
      // only in type and column. Column -1 marks an initial field, one that no column fills.
      described.push_back({0, type, 0, 8, offset, column});
      offset += 8;
    }
    PlxItabDescriptor_v0_0 descriptor{};
    // Taken after the loop, because push_back may move the elements; the vector must outlive the
    // check below.
    descriptor.fields = described.data();
    descriptor.fcnt = static_cast<unsigned short>(described.size());
    // No case expects 99, so a check that returns without setting the count is noticed.
    initialFields = 99;
    const VELQOR_Retcode rc = statement->checkTarqTargetFieldConsistency(descriptor, initialFields, isInsert);
    error = rc == VELQOR_OK ? "" : statement->m_error.getErrorText();
    return rc;
  }
};

TEST_F(TarqFieldChecks, QueryAndInsertDescriptors) {
  const struct {
    const char* what;
    bool isInsert;
    std::vector<std::pair<std::int8_t, int>> fields;
    VELQOR_Retcode rc;
    // Compared on failure too: with TYPC and then TYPTABH as initial fields the count is 1, as the
    // check stops at the second one. A refused insert leaves 0.
    std::uint16_t initialFields;
    // Null means that only the return code and the count are compared, not the text.
    const char* error;
  } cases[] = {
      {"no fields", false, {}, VELQOR_OK, 0, ""},
      {"two initial fields", false, {{TYPC, -1}, {TYPINT, -1}, {TYPINT, 0}}, VELQOR_OK, 2, ""},
      {"every column once", false, {{TYPINT8, 0}, {TYPDATE, 2}, {TYPDECF34, 3}, {TYPDECF16, 4}}, VELQOR_OK, 0, ""},
      {"column past the statement's untested", false, {{TYPTABH, 5}}, VELQOR_OK, 0, ""},
      {"initial TYPTABH",
       false,
       {{TYPC, -1}, {TYPTABH, -1}},
       VELQOR_NOT_OK,
       1,
       "Itab target field (1) defines an unsupported TARQ type TYPTABH (5): initial value creation not possible"},
      {"unknown initial type",
       false,
       {{-1, -1}},
       VELQOR_NOT_OK,
       0,
       "Itab target field (0) defines an unsupported TARQ type UNKNOWN TARQ TYPE (255): initial value creation not "
       "possible"},
      {"column claimed twice",
       false,
       {{TYPDATE, 2}, {TYPDATE, 2}},
       VELQOR_NOT_OK,
       0,
       "selected column (2) is referenced by more than one itab target field"},
      {"TYPINT on REAL",
       false,
       {{TYPINT, 0}, {TYPINT, 1}},
       VELQOR_NOT_OK,
       0,
       "DB type REAL (6) of selected column (1) and TARQ type TYPINT (8) of target field (1) are not compatible"},
      {"insert with an initial field",
       true,
       {{TYPINT, 0}, {TYPC, -1}},
       VELQOR_NOT_OK,
       0,
       "Illegal initial field (1): initial fields are not supported in itab insert operations"},
      {"insert by parameter types", true, {{TYPINT, 0}, {TYPDECF16, 4}}, VELQOR_OK, 0, ""},
      {"insert DATE parameter takes TYPDATE only", true, {{TYPC, 2}}, VELQOR_NOT_OK, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For an insert the column numbers count the parameters, for a query the selected columns;
    // both follow the table's order.
    prepare(c.isInsert ? "INSERT INTO itab_check VALUES (?, ?, ?, ?, ?)" : "SELECT a, b, c, d, e FROM itab_check");
    std::uint16_t initialFields;
    std::string error;
    EXPECT_EQ(check(c.fields, c.isInsert, initialFields, error), c.rc);
    EXPECT_EQ(initialFields, c.initialFields);
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// The overload for a parameter's descriptor accepts fields that the other one refuses for an
// insert: an initial TYPTABH, and TYPINT on column 1, which is REAL.
TEST_F(TarqFieldChecks, ParameterDescriptorIsNotTested) {
  prepare("INSERT INTO itab_check VALUES (?, ?, ?, ?, ?)");
  VELQOR_ItabFieldDescriptor fields[] = {{0, TYPTABH, 0, 8, 0, -1}, {0, TYPINT, 0, 8, 8, 1}};
  VELQOR_ItabDescriptor descriptor{};
  descriptor.fields = fields;
  descriptor.fcnt = 2;
  EXPECT_EQ(statement->checkTarqTargetFieldConsistency(descriptor), VELQOR_OK);
}

}  // namespace
}  // namespace VELQOR
