/*
 * Holds the message test and the failure record that a logon method builds its steps on.
 * isMessageOf only answers yes or no, while checkReplyHead makes the same two tests but records
 * what was wrong. The other StepFailure methods end in the fail overload that takes a string,
 * which traces and keeps the text. None of them knows the method's state beyond the name passed
 * in, so the caller has to change its own state after a false.
 */
#include "Authentication/Client/Manager/MethodSteps.hpp"

#include <cstdio>
#include <cstring>

#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Authentication {
namespace Client {

bool isMessageOf(ParameterList const& parameters, char const* methodName) {
  if (parameters.size() != 2) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Wrong count of parameters (" << static_cast<unsigned long>(parameters.size()) << ")");
    return false;
  }
  return parameters[0].equals(methodName, std::strlen(methodName));
}

bool storeVerifier(Crypto::DynamicBuffer& target, void const* data, std::size_t length) {
  if (data == nullptr || length == 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "No data for plain verifier");
    return false;
  }
  target.assign(data, length);
  return true;
}

bool StepFailure::write(CodecParameterCollection const& message, Crypto::DynamicBuffer& buffer,
                        Crypto::ReferenceBuffer& output, char const* stateName) {
  // Handlers are tried in order, so the one for bad_alloc has to stand before the general one.
  try {
    message.assignTo(buffer);
  } catch (mion::bad_alloc const&) {
    // Out of memory is said as such, not as a write error.
    throw;
  } catch (mion::exception const& e) {
    mion::basic_ostringstream<char> text(m_Allocator);
    text << "Error writing outputParameters: " << e;
    e.mark_processed();
    return fail(text.str(m_Allocator), stateName);
  }
  output = buffer;
  return true;
}

bool StepFailure::fail(mion::basic_string<char>&& text, char const* stateName, Diagnose::TraceLevel level) {
  // The level applies to the text alone. This trace has to come before the move below, which may
  // leave the text empty.
  if (!text.empty()) AUTH_TRACE(TRACE_AUTHENTICATION, level, text);
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "status=" << stateName);
  // An empty text leaves the earlier one in place, so getError still reports the first cause.
  if (!text.empty()) m_Text = static_cast<mion::basic_string<char>&&>(text);
  return false;
}

bool StepFailure::fail(char const* text, char const* stateName, Diagnose::TraceLevel level) {
  return fail(mion::basic_string<char>(text, m_Allocator), stateName, level);
}

bool StepFailure::fail(char const* text, unsigned long number, char const* suffix, char const* stateName) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so it fits with its final zero.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lu", number);
  mion::basic_string<char> message(text, m_Allocator);
  message.append(digits).append(suffix);
  return fail(static_cast<mion::basic_string<char>&&>(message), stateName);
}

bool StepFailure::checkReplyHead(ParameterList const& input, char const* methodName, char const* stateName) {
  // The count comes first because input[0] may be read only when there is a parameter. Three
  // parameters give "Wrong count of parameters (3)".
  if (input.size() != 2) return fail("Wrong count of parameters (", input.size(), ")", stateName);
  if (!input[0].equals(methodName, std::strlen(methodName))) {
    mion::basic_string<char> text("Wrong method name (", m_Allocator);
    text.append(methodName).append(")");
    return fail(static_cast<mion::basic_string<char>&&>(text), stateName);
  }
  return true;
}

}  // namespace Client
}  // namespace Authentication
