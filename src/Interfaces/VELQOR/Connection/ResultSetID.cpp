/*
 * Supplies the shared nil id and the trace form of a result set id, which shows the cursor's bytes
 * together with the connection they belong to.
 */
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

const ResultSetID& ResultSetID::nil() noexcept {
  // Built on the first call, and compares equal to any default-constructed id.
  static const ResultSetID id;
  return id;
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const ResultSetID& id) {
  return os << "RESULT[" << tracehex{id.getID(), ResultSetID::Size} << ":" << id.getConnectionID() << "]";
}

}  // namespace VELQOR
