#pragma once

#include <cstdint>

#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Authentication {

// An error of the authentication layer: a major and a minor code and a prefix
// for its text form. Derived errors (the Kerberos layer) supply their own codes
// and code texts; the text form here puts them together.
class Error {
 public:
  explicit Error(mion::allocator& allocator);
  Error(Error const&) = delete;
  Error& operator=(Error const&) = delete;
  virtual ~Error();

  virtual std::int32_t getMajor() const { return m_Major; }
  virtual std::int32_t getMinor() const { return m_Minor; }
  virtual void getPrefix(mion::basic_string<char>& out) const;
  virtual void getMajorString(mion::basic_string<char>& out) const { getMajorCodeAsString(out); }
  virtual void getMinorString(mion::basic_string<char>& out) const { getMinorCodeAsString(out); }
  // Leaves out unchanged while both codes are 0.
  virtual void toString(mion::basic_string<char>& out);
  // Writes the text form with the given prefix (which the error keeps) when
  // the authentication topic admits the level.
  virtual void trace(Diagnose::TraceLevel level, char const* prefix, char const* file, unsigned line);

  // Empty for 0; otherwise unsigned decimal, and for a negative code "/" and
  // the signed decimal after it.
  void getMajorCodeAsString(mion::basic_string<char>& out) const;
  void getMinorCodeAsString(mion::basic_string<char>& out) const;

 protected:
  std::int32_t m_Major;
  std::int32_t m_Minor;
  mion::allocator& m_Allocator;
  mion::basic_string<char> m_Prefix;
};

}  // namespace Authentication
