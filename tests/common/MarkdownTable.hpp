#pragma once
// Reading the documentation that tests hold against the code: a file of the
// source tree, and the rows of the first table under one "## " heading of a
// Markdown file (cells trimmed; the header and separator rows left out).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline std::string readSourceFile(const std::string& relativePath) {
  std::ifstream in(std::string(QESA_SOURCE_DIR) + "/" + relativePath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::vector<std::string>> markdownTable(const std::string& text, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  bool inSection = false;
  int tableLine = 0;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == "## " + heading;
      continue;
    }
    if (!inSection) continue;
    if (line.empty() || line[0] != '|') {
      if (tableLine > 0) break;
      continue;
    }
    if (tableLine++ < 2) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      std::string cell = line.substr(at, bar - at);
      const std::size_t first = cell.find_first_not_of(' ');
      const std::size_t last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

// A cell's text without the code quotes around it.
inline std::string unquoted(const std::string& cell) {
  return cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' ? cell.substr(1, cell.size() - 2) : cell;
}

}  // namespace test_support
