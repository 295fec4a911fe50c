/*
 * Records the outcome of a GSS call as codes and turns it into readable text on demand. The assign
 * overloads and clear set the origin, the codes, the mechanism copy and the message; toString then
 * chooses its text sources by that origin. A status is explained by the provider's library, a text
 * by the built-in table and the stored message. The mechanism copy and the message are owned here
 * and go back to m_Allocator when replaced, cleared or destroyed.
 */
#include "Authentication/Shared/GSS/Error.hpp"

#include <cstring>
#include <new>

#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Oid.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"

namespace Authentication {
namespace GSS {

// The index is the routine-error number, not the whole status: GSS_S_FAILURE is 0xD0000, and
// shifted right by 16 it gives 13, "Miscellaneous failure". The null at 16 keeps the later texts
// at their index. Numbers from 19 up also give null, so callers test the result.
char const* MajorErrorText(unsigned int routineError) {
  static char const* const texts[] = {"Success",
                                      "An unsupported mechanism was requested",
                                      "An invalid name was supplied",
                                      "A supplied name was of an unsupported type",
                                      "Incorrect channel bindings were supplied",
                                      "An invalid status code was supplied",
                                      "A token had an invalid MIC",
                                      "No credentials were supplied",
                                      "No context has been established",
                                      "A token was invalid",
                                      "A credential was invalid",
                                      "The referenced credentials have expired",
                                      "The context has expired",
                                      "Miscellaneous failure",
                                      "The quality-of-protection requested could not be provided",
                                      "The operation is forbidden by local security policy",
                                      nullptr,
                                      "The requested credential element already exists",
                                      "The provided name was not a Mechanism Name"};
  return routineError < sizeof(texts) / sizeof(texts[0]) ? texts[routineError] : nullptr;
}

Error::Error(mion::allocator& allocator)
    : Authentication::Error(allocator),
      m_Origin(ORIGIN_NONE),
      m_Mechanism(nullptr),
      m_TextMessage(nullptr),
      m_MajorText(allocator),
      m_MinorText(allocator) {
  m_Prefix.assign("Kerberos error. ");
}

Error::~Error() {
  setMechanism(nullptr);
  releaseMessage();
}

// The old copy is destroyed before the argument is read, so the argument must not be this object's
// own getMechanism(). If the allocation fails the mechanism stays null, and the major text then
// comes from the table.
void Error::setMechanism(Oid const* mechanism) {
  if (m_Mechanism != nullptr) {
    // Built by placement new in allocator memory, so the destructor has to be called by hand
    // before the memory is returned.
    m_Mechanism->~Oid();
    m_Allocator.deallocate(m_Mechanism);
    m_Mechanism = nullptr;
  }
  if (mechanism == nullptr || mechanism->empty()) return;
  void* memory = m_Allocator.allocateNoThrow(sizeof(Oid));
  if (memory != nullptr) m_Mechanism = new (memory) Oid(mechanism->getDesc(), m_Allocator);
}

void Error::releaseMessage() {
  if (m_TextMessage != nullptr) m_Allocator.deallocate(m_TextMessage);
  m_TextMessage = nullptr;
}

void Error::assign(Oid const* mechanism, unsigned int major, unsigned int minor) {
  m_Origin = ORIGIN_STATUS;
  setMechanism(mechanism);
  m_Major = static_cast<std::int32_t>(major);
  m_Minor = static_cast<std::int32_t>(minor);
  releaseMessage();
}

// The old message is released before the new one is copied, so text must not be this object's own
// getTextMessage(). For a null text both codes stay 0 and hasError() is false.
void Error::assign(Oid const* mechanism, char const* text) {
  m_Origin = ORIGIN_TEXT;
  m_Major = 0;
  m_Minor = 0;
  setMechanism(mechanism);
  releaseMessage();
  if (text == nullptr) return;
  // Set before the copy is attempted, so the failure is still reported when there is no memory for
  // its text.
  m_Major = static_cast<std::int32_t>(GSS_S_FAILURE);
  std::size_t const length = std::strlen(text);
  m_TextMessage = static_cast<char*>(m_Allocator.allocateNoThrow(length + 1));
  if (m_TextMessage != nullptr) std::memcpy(m_TextMessage, text, length + 1);
}

void Error::clear() {
  setMechanism(nullptr);
  releaseMessage();
  m_Major = 0;
  m_Minor = 0;
  m_Origin = ORIGIN_NONE;
  // The assign overloads keep an explicit provider; clear drops it, and later texts come from the
  // manager's provider.
  m_ExplicitProvider.reset();
}

void Error::getMajorString(mion::basic_string<char>& out) const {
  if (getMajor() == 0)
    out.clear();
  else
    out = m_MajorText;
}

void Error::getMinorString(mion::basic_string<char>& out) const {
  // A text message has minor 0 but is the explanation: it is shown.
  if (getMinor() == 0 && m_Origin != ORIGIN_TEXT)
    out.clear();
  else
    out = m_MinorText;
}

void Error::toString(mion::basic_string<char>& out) {
  if (m_Origin == ORIGIN_STATUS)
    initMajorTextFromGssLib();
  else
    initMajorTextFromErrorCode();
  if (m_Origin == ORIGIN_TEXT)
    initMinorTextFromTextMessage();
  else if (m_Origin == ORIGIN_STATUS)
    initMinorTextFromGssLib();
  Authentication::Error::toString(out);
}

void Error::initMajorTextFromErrorCode() {
  // The shift removes the supplementary bits and the mask the calling errors: 0x010B0001 becomes
  // 0x010B, then 0x0B, which is entry 11.
  char const* text = MajorErrorText((getMajorStatus() >> 16) & 0xFFu);
  if (text != nullptr) m_MajorText.assign(text);
}

// With an explicit provider the manager is not touched; otherwise getInstance may first have to
// initialise it.
mion::smart_ptr<Provider> Error::findProvider() const {
  if (m_ExplicitProvider) return m_ExplicitProvider;
  return Manager::getInstance().getProvider();
}

void Error::initMajorTextFromGssLib() {
  mion::smart_ptr<Provider> const provider = findProvider();
  if (provider && m_Mechanism != nullptr)
    provider->getDisplayStatusMajor(m_Mechanism, getMajorStatus(), m_MajorText);
  else
    initMajorTextFromErrorCode();
}

void Error::initMinorTextFromGssLib() {
  mion::smart_ptr<Provider> const provider = findProvider();
  if (provider && m_Mechanism != nullptr && getMajor() != 0)
    provider->getDisplayStatusMinor(m_Mechanism, getMinorStatus(), m_MinorText);
}

void Error::initMinorTextFromTextMessage() {
  if (m_TextMessage != nullptr) m_MinorText.assign(m_TextMessage);
}

void Error::setProviderExplicit(mion::smart_ptr<Provider> const& provider) { m_ExplicitProvider = provider; }

}  // namespace GSS
}  // namespace Authentication
