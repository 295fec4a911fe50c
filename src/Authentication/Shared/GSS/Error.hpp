#pragma once

// The status every GSS operation fills: the library's major and minor status
// (RFC 2744 encoding), the mechanism they belong to and their texts, or a
// text message of this layer's own.

#include "Authentication/Shared/Common/Error.hpp"
#include "Authentication/Shared/GSS/GssApi.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Oid;
class Provider;

class Error : public Authentication::Error {
 public:
  enum Origin : int { ORIGIN_NONE = 0, ORIGIN_STATUS = 2, ORIGIN_TEXT = 3 };

  explicit Error(mion::allocator& allocator);
  ~Error() override;

  // A status of a library call; the mechanism is copied when given and not empty.
  void assign(Oid const* mechanism, unsigned int major, unsigned int minor);
  // A text of this layer: GSS_S_FAILURE with minor 0 (no status for a null text).
  void assign(Oid const* mechanism, char const* text);
  bool hasError() const { return getMajor() != 0 || getMinor() != 0; }
  void clear();

  std::int32_t getMajor() const override { return m_Major; }
  std::int32_t getMinor() const override { return m_Minor; }
  OM_uint32 getMajorStatus() const { return static_cast<OM_uint32>(m_Major); }
  OM_uint32 getMinorStatus() const { return static_cast<OM_uint32>(m_Minor); }
  // The texts of the last toString (empty for a code of 0).
  void getMajorString(mion::basic_string<char>& out) const override;
  void getMinorString(mion::basic_string<char>& out) const override;
  void toString(mion::basic_string<char>& out) override;

  void initMajorTextFromErrorCode();
  void initMajorTextFromGssLib();
  void initMinorTextFromGssLib();
  void initMinorTextFromTextMessage();
  // The provider whose library explains the status (else the manager's).
  void setProviderExplicit(mion::smart_ptr<Provider> const& provider);

  Origin getOrigin() const { return m_Origin; }
  Oid const* getMechanism() const { return m_Mechanism; }
  char const* getTextMessage() const { return m_TextMessage; }

 private:
  void setMechanism(Oid const* mechanism);
  void releaseMessage();
  mion::smart_ptr<Provider> findProvider() const;

  Origin m_Origin;
  mion::smart_ptr<Provider> m_ExplicitProvider;
  Oid* m_Mechanism;
  char* m_TextMessage;
  mion::basic_string<char> m_MajorText;
  mion::basic_string<char> m_MinorText;
};

// Texts of the routine-error field (bits 16 to 23) of a major status, for
// when the library cannot be asked; null where there is none.
char const* MajorErrorText(unsigned int routineError);

}  // namespace GSS
}  // namespace Authentication
