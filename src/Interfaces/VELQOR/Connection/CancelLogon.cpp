/*
 * Keeps one mutex-guarded copy of a connection's properties, user, password and settings. store
 * replaces the copy, copyLogon hands it out and clear empties it. The lock spans all the fields at
 * once, so a reader does not meet a copy that is half replaced.
 */
#include "Interfaces/VELQOR/Connection/CancelLogon.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"

namespace VELQOR {

namespace {

using Hold = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

void copyText(const EncodedString& from, EncodedString& to) {
  to.set(from.buffer(), static_cast<std::int64_t>(from.length()), from.getEncoding());
}

void copyProperties(const ConnectProperties& from, ConnectProperties& to) {
  // Keys left from an earlier logon must not survive the copy.
  to.clear();
  // Stored keys already have their final form, so they are passed verbatim and not folded or
  // resolved again.
  from.forEachProperty(
      [&to](const auto& key, const EncodedString& value) { to.setProperty(key.c_str(), value, true); });
}

}  // namespace

CancelLogon::CancelLogon(mion::allocator& allocator)
    : m_properties(allocator), m_user(allocator, false), m_password(allocator) {}

void CancelLogon::store(const ConnectProperties& properties, const EncodedString& user, const SecretString& password,
                        const Settings& settings) {
  // Made before the lock: cancel waits only for the copy.
  ConnectProperties side(properties, m_properties.getAllocator());
  side.erase("KEY");
  side.put("DISTRIBUTION", "OFF");
  Hold hold(m_mutex);
  copyProperties(side, m_properties);
  copyText(user, m_user);
  m_password.set(password.get());
  m_settings = settings;
  m_stored = true;
}

void CancelLogon::clear() {
  Hold hold(m_mutex);
  m_properties.clear();
  m_user.set("", 0, m_user.getEncoding());
  m_password.clear();
  m_settings = Settings();
  m_stored = false;
}

bool CancelLogon::copyLogon(ConnectProperties& properties, EncodedString& user, SecretString& password,
                            Settings& settings) const {
  Hold hold(m_mutex);
  // The caller's objects stay untouched when there is nothing to copy.
  if (!m_stored) return false;
  copyProperties(m_properties, properties);
  copyText(m_user, user);
  password.set(m_password.get());
  settings = m_settings;
  return true;
}

}  // namespace VELQOR
