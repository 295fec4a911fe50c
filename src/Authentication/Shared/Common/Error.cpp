/*
 * Builds the text form of an error from virtual getters, so a derived error's codes and code texts
 * appear in the same layout. toString puts the parts together, and trace sends the result to the
 * authentication topic if that admits the level.
 */
#include "Authentication/Shared/Common/Error.hpp"

#include <cstdio>

#include "Authentication/Shared/Common/TraceTopics.hpp"

namespace Authentication {

namespace {
// The cast to unsigned shows the raw 32 bits: 5 gives "5", -1 gives "4294967295/-1". The longest
// result has 22 characters, so it fits into the 32 bytes.
void codeAsString(std::int32_t code, mion::basic_string<char>& out) {
  out.clear();
  if (code == 0) return;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(code));
  if (code < 0) n += std::snprintf(text + n, sizeof text - n, "/%d", static_cast<int>(code));
  out.assign(text, static_cast<std::size_t>(n));
}
}  // namespace

Error::Error(mion::allocator& allocator)
    : m_Major(0), m_Minor(0), m_Allocator(allocator), m_Prefix("Authentication error: ", allocator) {}

Error::~Error() = default;

void Error::getPrefix(mion::basic_string<char>& out) const { out = m_Prefix; }

void Error::getMajorCodeAsString(mion::basic_string<char>& out) const { codeAsString(getMajor(), out); }

void Error::getMinorCodeAsString(mion::basic_string<char>& out) const { codeAsString(getMinor(), out); }

void Error::toString(mion::basic_string<char>& out) {
  if (getMajor() == 0 && getMinor() == 0) return;
  mion::basic_string<char> piece(m_Allocator);
  getPrefix(out);
  out.append("Major: \"");
  getMajorString(piece);
  out.append(piece).append(" [");
  getMajorCodeAsString(piece);
  out.append(piece).append("]\", minor: \"");
  getMinorString(piece);
  out.append(piece).append(" [");
  getMinorCodeAsString(piece);
  out.append(piece).append("]\"");
}

void Error::trace(Diagnose::TraceLevel level, char const* prefix, char const* file, unsigned line) {
  if (!TRACE_AUTHENTICATION.isActive(level)) return;
  Diagnose::TraceStream record(TRACE_AUTHENTICATION, level, file, static_cast<int>(line));
  // The prefix is stored before toString runs, because the base getPrefix reads it from m_Prefix.
  m_Prefix.assign(prefix);
  mion::basic_string<char> text(m_Allocator);
  toString(text);
  record << text.c_str();
}

}  // namespace Authentication
