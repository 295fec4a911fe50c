/*
 * Checks the head of an authentication message, which must hold exactly two parameters with the
 * method name first, and records why a step failed. A failed reply check passes through the fail
 * overloads to the one that traces the text and state name, keeps the text in m_Text and returns
 * false.
 */
#include "Authentication/Client/Manager/MethodSteps.hpp"

#include <cstdio>
#include <cstring>

#include "Authentication/Shared/Common/TraceTopics.hpp"

namespace Authentication {
namespace Client {

bool isMessageOf(ParameterList const& parameters, char const* methodName) {
  if (parameters.size() != 2) {
    // A wrong count is traced at debug level and leaves no failure text, unlike checkReplyHead,
    // which goes through fail.
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Wrong count of parameters (" << static_cast<unsigned long>(parameters.size()) << ")");
    return false;
  }
  return parameters[0].equals(methodName, std::strlen(methodName));
}

bool StepFailure::fail(mion::basic_string<char>&& text, char const* stateName, Diagnose::TraceLevel level) {
  if (!text.empty()) AUTH_TRACE(TRACE_AUTHENTICATION, level, text);
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "status=" << stateName);
  // The move comes after the trace because it may leave text empty. The constant false lets
  // callers write "return fail(...)".
  m_Text = static_cast<mion::basic_string<char>&&>(text);
  return false;
}

bool StepFailure::fail(char const* text, char const* stateName, Diagnose::TraceLevel level) {
  return fail(mion::basic_string<char>(text, m_Allocator), stateName, level);
}

bool StepFailure::fail(char const* text, unsigned long number, char const* suffix, char const* stateName) {
  // A 64-bit unsigned long has at most 20 digits, so 24 bytes also hold the terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lu", number);
  mion::basic_string<char> message(text, m_Allocator);
  message.append(digits).append(suffix);
  return fail(static_cast<mion::basic_string<char>&&>(message), stateName);
}

bool StepFailure::checkReplyHead(ParameterList const& input, char const* methodName, char const* stateName) {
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
