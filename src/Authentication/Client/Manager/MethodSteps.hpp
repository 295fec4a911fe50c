#pragma once

// What the steps of every method share: the test that a server message is
// meant for the method, and the record of a failed step (its text, then
// "status=" with the name of the state it failed in, both traced at Error).

#include <cstddef>

#include "Authentication/Client/Manager/Method.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Authentication {
class CodecParameterCollection;
namespace Client {

// Two parameters, the first the method name; another count is traced at Debug.
bool isMessageOf(ParameterList const& parameters, char const* methodName);

// Copies a password, token or cookie into the method's wiping buffer; null or
// empty is refused ("No data for plain verifier") and changes nothing.
bool storeVerifier(Crypto::DynamicBuffer& target, void const* data, std::size_t length);

class StepFailure {
 public:
  explicit StepFailure(mion::allocator& allocator) : m_Allocator(allocator), m_Text(allocator) {}

  // Each records the text for getError and returns false. An empty text
  // traces only the state line.
  bool fail(mion::basic_string<char>&& text, char const* stateName, Diagnose::TraceLevel level = Diagnose::Error);
  bool fail(char const* text, char const* stateName, Diagnose::TraceLevel level = Diagnose::Error);
  // text, the number, suffix.
  bool fail(char const* text, unsigned long number, char const* suffix, char const* stateName);
  // Count 2 ("Wrong count of parameters (n)") and the method's name ("Wrong
  // method name (name)"); false after the failure.
  bool checkReplyHead(ParameterList const& input, char const* methodName, char const* stateName);
  // Encodes the message into the method's buffer and lets output refer to
  // it; a codec limit fails with "Error writing outputParameters: " and the
  // exception.
  bool write(CodecParameterCollection const& message, Crypto::DynamicBuffer& buffer, Crypto::ReferenceBuffer& output,
             char const* stateName);

  void get(mion::basic_string<char>& out) const {
    if (!m_Text.empty()) out = m_Text;
  }

 private:
  mion::allocator& m_Allocator;
  mion::basic_string<char> m_Text;
};

}  // namespace Client
}  // namespace Authentication
