#pragma once

// Helpers of the authentication tests: messages as byte vectors, a codec for
// building server messages, and the Python oracle over the test server's own
// codec and SCRAM code.

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "mio/base/impl/allocator.hpp"

namespace AuthTest {

using Bytes = std::vector<unsigned char>;

// One parameter of a message built for a test: bytes, or a nested list.
struct Param {
  Param(Bytes b) : bytes(std::move(b)) {}                                                // NOLINT: implicit on purpose
  Param(char const* text) : bytes(text, text + std::char_traits<char>::length(text)) {}  // NOLINT
  Param(std::initializer_list<Param> list) : nested(true), children(list) {}
  bool nested = false;
  Bytes bytes;
  std::vector<Param> children;
};

inline void fill(Authentication::CodecParameterCollection& c, std::vector<Param> const& params) {
  for (Param const& p : params) {
    if (p.nested)
      fill(c.addParameterCollection(), p.children);
    else
      c.addParameter(p.bytes.data(), p.bytes.size());
  }
}

// The encoding of the parameters through the library's writer.
inline Bytes encode(std::vector<Param> const& params) {
  Authentication::CodecParameterCollection c(mion::allocator::global_allocator());
  fill(c, params);
  Crypto::DynamicBuffer out;
  c.assignTo(out);
  return Bytes(out.get(), out.get() + out.size_used());
}

// A nested collection of the children.
inline Param nested(std::vector<Param> const& children) {
  Param p{};
  p.children = children;
  return p;
}

// The parameters of an encoded message.
inline std::vector<Bytes> split(void const* data, std::size_t length) {
  mion::vector<Authentication::CodecParameterReference> params(mion::allocator::global_allocator());
  std::vector<Bytes> out;
  if (length == 0) return out;
  if (!Authentication::CodecParameter::readParameters(data, length, params)) return {Bytes{'?'}};
  for (auto const& p : params) out.emplace_back(p.get(), p.get() + p.size_used());
  return out;
}

// One step of a method with a server message built by the test (none for the
// first step); the output's parameters.
struct MethodStep {
  bool ok = false;
  Authentication::Client::EvalStatus status = Authentication::Client::EvalStatus_NONE;
  std::vector<Bytes> output;
};

inline MethodStep evaluate(Authentication::Client::Method& method, std::vector<Param> const& message) {
  Bytes encoded;
  mion::vector<Authentication::CodecParameterReference> params(mion::allocator::global_allocator());
  if (!message.empty()) {
    encoded = encode(message);
    (void)Authentication::CodecParameter::readParameters(encoded.data(), encoded.size(), params);
  }
  MethodStep s;
  Crypto::ReferenceBuffer output("stale", 5);
  s.ok = method.evaluate(params, output, s.status);
  s.output = split(output.get(), output.size_used());
  return s;
}

inline std::string errorOf(Authentication::Client::Method const& method) {
  mion::basic_string<char> text(mion::allocator::global_allocator());
  method.getError(text);
  return text.c_str();
}

inline Bytes be32(unsigned value) {
  return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

inline std::string sourceDir() {
  char const* env = std::getenv("QESA_SOURCE_DIR");
  return env != nullptr ? env : QESA_SOURCE_DIR;
}

// Runs tests/Authentication/oracle.py with the given lines on its standard
// input and returns its output lines; an empty result when it failed.
inline std::vector<std::string> oracle(std::vector<std::string> const& lines) {
  char path[] = "/tmp/auth-oracle-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string input;
  for (std::string const& l : lines) input += l + "\n";
  bool const written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::vector<std::string> out;
  if (written) {
    std::string const command =
        "/usr/bin/python3 " + sourceDir() + "/tests/Authentication/oracle.py " + sourceDir() + "/testserver < " + path;
    if (FILE* p = popen(command.c_str(), "r")) {
      std::string line;
      for (int ch; (ch = std::fgetc(p)) != EOF;) {
        if (ch == '\n') {
          out.push_back(line);
          line.clear();
        } else {
          line += static_cast<char>(ch);
        }
      }
      if (pclose(p) != 0) out.clear();
    }
  }
  unlink(path);
  return out;
}

}  // namespace AuthTest
