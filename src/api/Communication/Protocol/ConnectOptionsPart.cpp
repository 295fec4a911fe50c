/*
 * Implements the connect options that need more than a typed lookup. Type code sets travel as
 * binary strings, and the data format version is spread over two keys. Reading either one moves
 * the part's current option.
 */
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstring>

namespace Communication::Protocol {

int ConnectOptionsPart::intOr(ConnectOptionsEnum key, int absent) {
  int value = 0;
  return getIntOption(key, value) == PI_OK ? value : absent;
}

// One walk gathers both keys, so their order in the part is irrelevant. A nonzero
// DataFormatVersion2 wins; with neither present the result is 0.
int ConnectOptionsPart::getDataFormat() {
  int version2 = 0;
  int version = 0;
  reset();
  while (hasCurrent()) {
    const unsigned char key = getCurrentKey();
    if (key == static_cast<unsigned char>(ConnectOptionsEnum::DataFormatVersion2)) {
      getCurrentInt4(version2);
    } else if (key == static_cast<unsigned char>(ConnectOptionsEnum::DataFormatVersion)) {
      getCurrentInt4(version);
    }
    if (nextOption() != PI_OK) {
      break;
    }
  }
  return version2 != 0 ? version2 : version;
}

// True means the option exists, even if its length is unusable and the set stays empty.
bool ConnectOptionsPart::getTypeCodeSet(ConnectOptionsEnum key, TypeCodeSet& set) {
  if (findOption(key) != PI_OK) {
    return false;
  }
  set.clear();
  const std::uint64_t at = getCurrentOffset();
  const std::uint64_t end = dataLength();
  if (at + 4 > end) {
    return true;
  }
  const short length = detail::load<short>(getReadData() + at + 2);
  if (length <= 0 || at + 4 + std::uint64_t(length) > end) {
    return true;
  }
  // A shorter value leaves the remaining bytes cleared; a longer one is cut.
  std::memcpy(set.data(), getReadData() + at + 4,
              length < int(TypeCodeSet::Bytes) ? unsigned(length) : TypeCodeSet::Bytes);
  return true;
}

PI_Retcode ConnectOptionsPart::addTypeCodeSet(ConnectOptionsEnum key, const TypeCodeSet& set) {
  return addStringOption(key, set.data(), TypeCodeSet::Bytes, DataTypeCodeEnum::BString);
}

int ConnectOptionsPart::matchDataFormatVersion(int client, int server) {
  // The client's version is ignored here: client 4 with server 6 gives 6, while client 8 with
  // server 10 gives 8.
  if (server == 4 || server == 5 || server == 6) {
    return server;
  }
  if (server >= 7) {
    return server > client ? client : server;
  }
  return 1;  // 0, 1, 2, 3 and negative values
}

PI_Retcode ConnectOptionsPart::addDataFormatVersion(int version) {
  // Version 6 is written as 1 here and as 6 under the second key; version 3 uses this key alone.
  const int first = (version == 1 || version == 3) ? version : 1;
  PI_Retcode rc = addIntOption(ConnectOptionsEnum::DataFormatVersion, first);
  if (rc != PI_OK) {
    return rc;
  }
  if (version == 1 || (version >= 4 && version <= 8)) {
    rc = addIntOption(ConnectOptionsEnum::DataFormatVersion2, version);
  }
  return rc;
}

}  // namespace Communication::Protocol
