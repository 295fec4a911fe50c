#pragma once
// The CONNECTOPTIONS part of the logon's CONNECT request: what the client
// supports and wants for the new session, from the communication URI's
// arguments, the runtime and fixed values. Absent or unreadable arguments
// take their defaults; nothing here raises.

#include "Interfaces/VELQOR/Transport/BuildInfo.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class ConnectionURI;

// The client version text sent in the logon.
inline constexpr const char* kClientVersion = BuildInfo::SIMPLE_VERSION;

// The result types the client reads as row-slot images; sent with
// ROWSLOTIMAGERESULT=1. TINYINT and BIGINT are not among them.
inline constexpr Communication::Protocol::TypeCodeSet SupportedRowSlotImageResultTypes = [] {
  using T = Communication::Protocol::DataTypeCodeEnum;
  Communication::Protocol::TypeCodeSet set;
  for (T t : {T::SmallInt, T::Int, T::Decimal, T::Real, T::Double, T::VarChar1, T::NVarChar, T::VarBinary, T::String,
              T::NString, T::BString, T::VarChar2, T::LongDate})
    set.insert(t);
  return set;
}();

// Defaults are what the library itself sends; tests may change them.
struct ConnectOptionsContext {
  // The caller's application user; the OS user stands in when it is empty.
  const char* applicationUser = nullptr;
  const char* osUser = nullptr;
  // The client version text (digits and dots).
  const char* versionText = kClientVersion;
  // The result types the client reads as row-slot images.
  const Communication::Protocol::TypeCodeSet* rowSlotImageResultTypes = &SupportedRowSlotImageResultTypes;
  // The numeric host of the connection's local end; may be empty.
  const char* localAddress = nullptr;
};

void setConnectOptions(const ConnectionURI& uri, const ConnectOptionsContext& context,
                       Communication::Protocol::ConnectOptionsPart& part);

}  // namespace VELQOR
