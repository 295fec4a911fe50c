#pragma once
// Reading a trace written to a standard stream: every line there starts with
// the line header ("[VELQOR] " or "[VELQOR][tag] ").

#include <string>
#include <vector>

namespace qesa::test {

// The trace text with the line header taken off the start of each line.
inline std::string withoutLineHeaders(const std::string& text) {
  static const std::string header = "[VELQOR]";
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    std::size_t start = from;
    if (text.compare(from, header.size(), header) == 0) {
      start += header.size();
      if (start < end && text[start] == '[') {
        const std::size_t close = text.find(']', start);
        start = close != std::string::npos && close < end ? close + 1 : start;
      }
      if (start < end && text[start] == ' ') ++start;
    }
    out.append(text, start, end - start);
    from = end;
  }
  return out;
}

// The lines that do not start with tag or hold a line header further on; a
// last line without its line end counts too.
inline std::vector<std::string> linesMisplacingTag(const std::string& text, const std::string& tag) {
  std::vector<std::string> wrong;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    const std::string line = text.substr(from, end - from);
    if (!ended || line.rfind(tag, 0) != 0 || line.find("[VELQOR]", 1) != std::string::npos) wrong.push_back(line);
    from = end + 1;
  }
  return wrong;
}

}  // namespace qesa::test
