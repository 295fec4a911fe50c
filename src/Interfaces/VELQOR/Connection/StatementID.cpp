/*
 * Supplies the shared nil id and the trace form of a statement id, which shows the same eight
 * bytes both as hex and as a number.
 */
#include "Interfaces/VELQOR/Connection/StatementID.hpp"

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

const StatementID& StatementID::nil() noexcept {
  static const StatementID id;
  return id;
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const StatementID& id) {
  unsigned long long value = 0;
  // Starts at the last byte so that the first ends up lowest: 01 02 followed by six zeros gives
  // 513.
  for (std::size_t i = StatementID::Size; i-- > 0;) {
    value = value << 8 | id.getID()[i];
  }
  return os << "STATEMENT[" << tracehex{id.getID(), StatementID::Size} << "(" << value << "):" << id.getConnectionID()
            << "] ";
}

}  // namespace VELQOR
