// The test server's own chunk codec (testserver/qesa_testserver/plx.py) run
// over lines of requests, and the hex forms they travel in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace plx_test {

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline std::string toHex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The test server's encoder and decoder over the same inputs, as hex lines.
inline std::vector<std::string> serverCodec(const std::vector<std::pair<std::string, Bytes>>& requests) {
  char path[] = "/tmp/plx_requestsXXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream file(path);
    for (const auto& [action, bytes] : requests) file << action << ' ' << toHex(bytes) << '\n';
  }
  const std::string command =
      std::string("cd '") + QESA_SOURCE_DIR + "/testserver' && /usr/bin/python3 -m qesa_testserver.plx < " + path;
  std::vector<std::string> lines;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string line;
    for (int ch; (ch = std::fgetc(pipe)) != EOF;) {
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += char(ch);
      }
    }
    EXPECT_EQ(::pclose(pipe), 0);
  }
  ::unlink(path);
  return lines;
}

}  // namespace plx_test
