// The row status collection of a batch stream: statuses in the server's
// convention from ROWSAFFECTED parts, one error per failed row, and the
// merge and collect that keep an error a row already has.

#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "common/PacketTestSupport.hpp"

namespace {

using namespace VELQOR;
using Communication::Protocol::ErrorLevelEnum;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::RowsAffectedPart;

class RowStatusCollectionTest : public ::testing::Test {
 protected:
  ~RowStatusCollectionTest() override {
    item.reset();
    environment.releaseConnection(connection);
  }

  // A ROWSAFFECTED part of the values; count overrides the argument count.
  test_support::PartBuffer part(const std::vector<std::int32_t>& values, int count = -2) {
    test_support::PartBuffer buffer(unsigned(4 * values.size() + 4), PartKindEnum::RowsAffected);
    buffer.setData(values.data(), unsigned(4 * values.size()), count == -2 ? int(values.size()) : count);
    return buffer;
  }
  static void addRows(RowStatusCollection& c, std::initializer_list<long long> rows) {
    for (long long row : rows) c.addRow(row);
  }
  std::vector<std::int32_t> statuses(const RowStatusCollection& c) {
    std::vector<std::int32_t> out;
    for (const auto& entry : c.entries()) out.push_back(entry.status);
    return out;
  }
  int errorOf(const RowStatusCollection& c, long long row) {
    auto found = c.rowErrors().find(row);
    return found == c.rowErrors().end() ? 0 : found->second->getErrorCode();
  }
  Error serverErrors(std::initializer_list<int> codes) {
    Error error(alloc);
    for (int code : codes)
      error.addSQLError(code, ErrorLevelEnum::Error, 0, "23000", "duplicate", 9, VELQOR_StringEncodingType::UTF8);
    return error;
  }

  mion::allocator& alloc = mion::allocator::global_allocator();
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<Statement> item = std::make_unique<Statement>(*connection);
};

TEST_F(RowStatusCollectionTest, StatusesAndErrorsOfAReply) {
  RowStatusCollection rows(nullptr, alloc);
  addRows(rows, {5, 6});
  EXPECT_EQ(statuses(rows), (std::vector<std::int32_t>{-3, -3}));
  EXPECT_EQ(rows.getRowCount(), 2u);
  auto reply = part({1, -3});
  Error error = serverErrors({301});
  rows.updateRowsAffected(RowsAffectedPart(reply.part()), error, *item);
  EXPECT_EQ(statuses(rows), (std::vector<std::int32_t>{1, -3}));
  EXPECT_EQ(errorOf(rows, 5), 0);
  EXPECT_EQ(errorOf(rows, 6), 301);
  EXPECT_STREQ(rows.rowErrors().find(6)->second->getSQLState(), "23000");

  // More failed rows than server errors: the rest get error 114; a second reply replaces a row's error.
  RowStatusCollection three(nullptr, alloc);
  addRows(three, {1, 2, 3});
  auto failedAll = part({-3, -2, -3});
  Error one = serverErrors({301});
  three.updateRowsAffected(RowsAffectedPart(failedAll.part()), one, *item);
  EXPECT_EQ(statuses(three), (std::vector<std::int32_t>{-3, -2, -3}));
  EXPECT_EQ(errorOf(three, 1), 301);
  EXPECT_EQ(errorOf(three, 2), 0);
  EXPECT_EQ(errorOf(three, 3), -10511);
  Error other = serverErrors({257, 258});
  three.updateRowsAffected(RowsAffectedPart(failedAll.part()), other, *item);
  EXPECT_EQ(errorOf(three, 1), 257);
  EXPECT_EQ(errorOf(three, 3), 258);

  // A part without arguments, or one shorter than it claims, reads 0.
  auto none = part({}, 0);
  three.updateRowsAffected(RowsAffectedPart(none.part()));
  EXPECT_EQ(statuses(three), (std::vector<std::int32_t>{0, 0, 0}));
  auto shortPart = part({7}, 3);
  three.updateRowsAffected(RowsAffectedPart(shortPart.part()));
  EXPECT_EQ(statuses(three), (std::vector<std::int32_t>{7, 0, 0}));
  auto longer = part({4, 5, 6, 9}, 2);  // claims fewer than it holds: the claim stands
  three.updateRowsAffected(RowsAffectedPart(longer.part()));
  EXPECT_EQ(statuses(three), (std::vector<std::int32_t>{4, 5, 0}));
  three.updateRowsAffected(RowsAffectedPart());
  EXPECT_EQ(statuses(three), (std::vector<std::int32_t>{0, 0, 0}));
}

TEST_F(RowStatusCollectionTest, ExpandIgnoreMergeAndCollect) {
  RowStatusCollection rows(nullptr, alloc);
  addRows(rows, {1, 2, 3});
  Error failure = serverErrors({129});
  rows.expand(failure, *item);
  EXPECT_EQ(statuses(rows), (std::vector<std::int32_t>{-3, -3, -3}));
  EXPECT_EQ(errorOf(rows, 1), 129);
  EXPECT_EQ(errorOf(rows, 2), -10512);
  EXPECT_STREQ(rows.rowErrors().find(3)->second->getErrorText(), "Row not processed due to previous error");

  // A request of many rows that failed as a whole (an abort, say): every row
  // after the first reads 146 from one error recorded once, not one per row.
  RowStatusCollection many(nullptr, alloc);
  for (long long row = 1; row <= 10000; ++row) many.addRow(row);
  many.expand(failure, *item);
  std::set<const Error*> notProcessed;
  for (const auto& rowError : many.rowErrors()) {
    if (rowError.first != 1) notProcessed.insert(rowError.second.get());
  }
  EXPECT_EQ(many.rowErrors().size(), 10000u);
  EXPECT_EQ(errorOf(many, 1), 129);
  EXPECT_EQ(errorOf(many, 10000), -10512);
  EXPECT_EQ(notProcessed.size(), 1u);

  RowStatusCollection ignored(nullptr, alloc);
  addRows(ignored, {4, 5, 6});
  ignored.setIgnoreRowStatus();
  EXPECT_EQ(statuses(ignored), (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(ignored.getRowCount(), 0u);

  // Row 3 already has an error here; the merged one does not replace it.
  RowStatusCollection later(nullptr, alloc);
  addRows(later, {3, 7});
  Error duplicate = serverErrors({301});
  later.expand(duplicate, *item);
  rows.merge(later);
  rows.merge(ignored);
  EXPECT_EQ(rows.entries().size(), 8u);
  EXPECT_EQ(errorOf(rows, 3), -10512);
  EXPECT_EQ(errorOf(rows, 7), -10512);

  RowStatusCollection::StatusMap statusMap(alloc);
  RowStatusCollection::ErrorMap errorMap(alloc);
  (void)statusMap.insert(1, 42);  // the caller's value stays
  bool outOfMemory = false;
  rows.collect(statusMap, errorMap, outOfMemory);
  EXPECT_FALSE(outOfMemory);
  EXPECT_EQ(statusMap.size(), 7u);
  EXPECT_EQ(statusMap.find(1)->second, 42);
  EXPECT_EQ(statusMap.find(3)->second, -3);  // the first entry of row 3
  EXPECT_EQ(statusMap.find(5)->second, 0);
  EXPECT_EQ(errorMap.size(), 4u);
  EXPECT_EQ(errorMap.find(1)->second->getErrorCode(), 129);
}

}  // namespace
