#pragma once
// The connect string of kintar_connect (KEY=value pairs separated by ";") and
// the single values of kintar_set_connect_property. User name, password and
// server node are read by the call interface itself; CHARSET and
// DATATRUNCATIONERROR set the connection's own switches; every other key is
// passed on as a connect property.
//
// A syntax error fails the whole parse with an error naming the position, so
// that no attribute after it (a security property, say) is silently dropped.
// Password texts live only in wiped buffers, the parse buffer included.

#include <cstddef>
#include <cstdint>

#include "Interfaces/SecureStore/StoreText.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"
#include "Interfaces/kintar/impl/TypeMaps.hpp"
#include "mio/base/impl/allocator.hpp"

namespace kintar {

// Connect-string keys (kintar_connection::KINTARConnAttr); other keys are 0.
enum KINTARConnAttr : std::int32_t {
  ConnAttrProperty = 0,
  ConnAttrUid = 1,
  ConnAttrPwd = 2,
  ConnAttrServerNode = 3,
  ConnAttrSqlMode = 4,
  ConnAttrPacketSize = 5,
  ConnAttrCompleteArrayExecution = 6,
  ConnAttrLocale = 7,
  ConnAttrChopBlanks = 8,
  ConnAttrCharset = 9,
  ConnAttrDataTruncationError = 11,
};

[[nodiscard]] KINTARConnAttr stringToKey(const char* key) noexcept;

// What the call interface keeps of a connect string beside the property set.
// User, password and server node are replaced by each parse; the switches and
// add flags are the connection's and survive it.
struct ConnectAttributes {
  // Longest key, and longest user name, password or server node a connect string may give.
  static constexpr std::size_t MAX_LENGTH = 511;

  SecureStore::SecretText user;
  SecureStore::SecretText password;
  SecureStore::SecretText serverNode;
  KINTARCharset charset = CharsetUtf8;
  bool truncationIsError = false;
  bool addAllowFetchWarnings = true;
  bool addLobLocator0FullValue = true;
};

// Parses text into attributes and properties; the parse buffer comes from
// allocator. False with the state set for a syntax error, an over-long key or
// value, an invalid CHARSET or lack of memory.
[[nodiscard]] bool parseConnectString(const char* text, ConnectAttributes& attributes,
                                      VELQOR::VELQOR_ConnectProperties& properties, mion::allocator& allocator,
                                      ErrorState& state);

// One value given by property (kintar_set_connect_property): user, password
// and server node replace the earlier copy; an invalid CHARSET is refused.
[[nodiscard]] bool setConnectAttribute(const char* key, const char* value, ConnectAttributes& attributes,
                                       VELQOR::VELQOR_ConnectProperties& properties, ErrorState& state);

// "ASCII", "UTF-8" or "UCS2" in any case; anything else sets the error.
[[nodiscard]] bool setCharsetValue(const char* value, KINTARCharset& charset, ErrorState& state);

// The properties every new set starts with.
void addDefaultConnectProperties(VELQOR::VELQOR_ConnectProperties& properties);
// Just before connecting: the user-store key from a server node "@key" (when
// no KEY is given) and the properties the call interface adds by default.
void completeConnectProperties(const ConnectAttributes& attributes, VELQOR::VELQOR_ConnectProperties& properties);

}  // namespace kintar
