// docs/errors.md, the error-code reference for applications, against the one
// client error table: every row, in order, with its code, SQLSTATE and text,
// and a hint for the application.
#include <gtest/gtest.h>

#include <string>

#include "Interfaces/Foundation/Error/ErrorData.hpp"
#include "common/MarkdownTable.hpp"

namespace {

// The page writes a line break of a message as \n.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(ErrorReference, ListsEveryRowOfTheTable) {
  const auto rows = test_support::markdownTable(test_support::readSourceFile("docs/errors.md"), "Table");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(VELQOR::ErrorCodeCount));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const auto& data = VELQOR::internal::errordata[i];
    SCOPED_TRACE("ErrorCode " + std::to_string(i));
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(row[0], std::to_string(data.errorCode));
    EXPECT_EQ(row[1], std::to_string(data.nativeCode));
    EXPECT_EQ(row[2], *data.sqlState == '\0' ? std::string("(HY000)") : std::string(data.sqlState));
    EXPECT_EQ(unescaped(test_support::unquoted(row[3])), data.messageFormat);
    EXPECT_GT(row[4].size(), 20u) << "what the application can do";
  }
}

}  // namespace
