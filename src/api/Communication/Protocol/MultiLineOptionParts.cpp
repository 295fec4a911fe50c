/*
 * Writes whole option lines, each a 16-bit record count followed by the records themselves. A
 * method first checks lengths and, in the larger lines, free space, then calls startLine with the
 * number of records it is about to append, then appends them through the typed add functions of
 * the base. The count goes out before the records, so it has to match the appends that follow, or
 * a reader's nextOption loses the line boundary. Return codes run through chain, which stops at
 * the first failure and hands that code to the caller.
 */
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"

namespace Communication::Protocol {

namespace {

template <class Fn>
PI_Retcode chain(PI_Retcode rc, Fn&& next) {
  // The next step is a callable so that it runs only while rc is PI_OK; after a failure nothing
  // more is appended and the first error code survives to the end of the sequence.
  return rc == PI_OK ? next() : rc;
}

}  // namespace

PI_Retcode TopologyInformationPart::addHostInfo(unsigned char siteId, int volumeId, SiteType siteType, const char* host,
                                                unsigned hostLength, int port, const char* networkHost,
                                                unsigned networkHostLength, double figure, bool master, bool standby,
                                                bool own, int serviceType) {
  using K = TopologyInformationEnum;
  // Six records are unconditional: SiteVolumeId, HostName, HostPortNumber, NetworkHostName, Figure
  // and ServiceType. The flags and the site type are written only when set, so master and own
  // without a site type give 8. A new record below needs its share here.
  const int count = 6 + (master ? 1 : 0) + (standby ? 1 : 0) + (own ? 1 : 0) + (siteType != SiteType::None ? 1 : 0);
  // Checked up front so that a line is not begun and then left short. The six fixed records take 6
  // + 4 + 6 + 4 + 10 + 6 = 36 bytes plus both texts, which is exactly 6 * 6; a boolean needs 3 of
  // its 6 bytes. The last 2 are the line's count. The sum is done in 64 bits so that large lengths
  // cannot wrap.
  if (std::uint64_t(getFreeBytes()) < std::uint64_t(hostLength) + networkHostLength + 6u * count + 2u) {
    return PI_BUFFER_FULL;
  }
  if (hostLength > MaxOptionStringLength || networkHostLength > MaxOptionStringLength) {
    return PI_NOT_OK;
  }
  PI_Retcode rc = startLine(static_cast<short>(count));
  // The site id takes the top byte and the volume id the lower 24 bits: site 2, volume 3 gives
  // 0x02000003. Volume ids must stay within 0 to 0xFFFFFF to keep the two apart.
  rc = chain(rc, [&] { return addIntOption(K::SiteVolumeId, int((unsigned(siteId) << 24) | unsigned(volumeId))); });
  rc = chain(rc, [&] { return addStringOption(K::HostName, host, hostLength); });
  rc = chain(rc, [&] { return addIntOption(K::HostPortNumber, port); });
  rc = chain(rc, [&] { return addStringOption(K::NetworkHostName, networkHost, networkHostLength); });
  rc = chain(rc, [&] { return addDoubleOption(K::Figure, figure); });
  if (master) {
    rc = chain(rc, [&] { return addBooleanOption(K::IsMaster, true); });
  }
  if (standby) {
    rc = chain(rc, [&] { return addBooleanOption(K::IsStandby, true); });
  }
  if (own) {
    rc = chain(rc, [&] { return addBooleanOption(K::IsCurrentSession, true); });
  }
  rc = chain(rc, [&] { return addIntOption(K::ServiceType, serviceType); });
  if (siteType != SiteType::None) {
    rc = chain(rc, [&] { return addIntOption(K::SiteType, static_cast<int>(siteType)); });
  }
  return rc;
}

PI_Retcode TopologyInformationPart::addHostInfo(int volumeId, const char* host, unsigned hostLength, int port,
                                                const char* networkHost, unsigned networkHostLength, double figure,
                                                bool master, bool standby, bool own, int serviceType) {
  // Site id 0 leaves the volume id unchanged in the combined value, and SiteType::None drops the
  // SiteType record.
  return addHostInfo(0, volumeId, SiteType::None, host, hostLength, port, networkHost, networkHostLength, figure,
                     master, standby, own, serviceType);
}

PI_Retcode WorkloadReplayContextPart::addSingleString(WorkloadReplayContextEnum key, const char* text,
                                                      unsigned length) {
  // Tested before startLine, because appendString would refuse the text only after the line's
  // count had been written.
  if (length > MaxOptionStringLength) {
    return PI_NOT_OK;
  }
  const PI_Retcode rc = startLine(1);
  return chain(rc, [&] { return addStringOption(key, text, length); });
}

PI_Retcode WorkloadReplayContextPart::addResultHash(const char* text, unsigned length) {
  return addSingleString(WorkloadReplayContextEnum::ResultHash, text, length);
}

PI_Retcode WorkloadReplayContextPart::addOutputParameterHash(const char* text, unsigned length) {
  return addSingleString(WorkloadReplayContextEnum::OutputParameterHash, text, length);
}

PI_Retcode WorkloadReplayContextPart::addTransactionInfo(const char* text, unsigned length) {
  unsigned done = 0;
  // The body runs at least once, so an empty text still yields one line with an empty record. A
  // text of 70000 bytes becomes three lines of 32767, 32767 and 4466 bytes, which share the same
  // key and are to be joined in line order.
  do {
    const unsigned piece = length - done > MaxOptionStringLength ? MaxOptionStringLength : length - done;
    const PI_Retcode rc = addSingleString(WorkloadReplayContextEnum::TransactionInfo, text + done, piece);
    if (rc != PI_OK) {
      return rc;
    }
    done += piece;
  } while (done < length);
  return PI_OK;
}

PI_Retcode WorkloadReplayContextPart::addMeasurements(long long cpuTime, long long waitTime, long long memoryUsed,
                                                      long long networkSendingTime, long long networkReceivingTime,
                                                      long long lockWaitDuration, long long compileTime,
                                                      long long statementDependencyWaitTime, long long executionTime,
                                                      long long executionOpenTime, long long executionFetchTime,
                                                      long long executionCloseTime, long long requestStatus,
                                                      long long serverProcessingTime) {
  // The order has to follow the enumeration from CPUTime to ServerProcessingTime, since the keys
  // are computed from the position and not named.
  const long long values[14] = {cpuTime,
                                waitTime,
                                memoryUsed,
                                networkSendingTime,
                                networkReceivingTime,
                                lockWaitDuration,
                                compileTime,
                                statementDependencyWaitTime,
                                executionTime,
                                executionOpenTime,
                                executionFetchTime,
                                executionCloseTime,
                                requestStatus,
                                serverProcessingTime};
  PI_Retcode rc = startLine(14);
  for (int i = 0; i < 14 && rc == PI_OK; ++i) {
    // Index 0 gives key 4 (CPUTime), index 6 gives 10 (CompileTime) and index 13 gives 17
    // (ServerProcessingTime).
    rc = addBigIntOption(static_cast<WorkloadReplayContextEnum>(4 + i), values[i]);
  }
  return rc;
}

PI_Retcode PrintOptionsPart::addPrintLine(const char* text, unsigned length) {
  if (length > MaxOptionStringLength) {
    return PI_NOT_OK;
  }
  const PI_Retcode rc = startLine(1);
  return chain(rc, [&] { return addStringOption(SQLPrintOptionsEnum::PrintLine, text, length); });
}

PI_Retcode ClientRoutingInfoPart::addLine(ClientRoutingInfoDescriptionType type, const char* text, unsigned length,
                                          bool flag) {
  // The line itself takes 15 bytes plus the text: 2 for the count, 6 for the type, 4 ahead of the
  // text and 3 for the flag. Asking for 20 leaves a margin of five.
  if (std::uint64_t(getFreeBytes()) < std::uint64_t(length) + 20) {
    return PI_BUFFER_FULL;
  }
  if (length > MaxOptionStringLength) {
    return PI_NOT_OK;
  }
  PI_Retcode rc = startLine(3);
  rc = chain(rc, [&] { return addIntOption(ClientRoutingInfoEnum::DescriptionType, static_cast<int>(type)); });
  rc = chain(rc, [&] { return addStringOption(ClientRoutingInfoEnum::Text, text, length); });
  rc = chain(rc, [&] { return addBooleanOption(ClientRoutingInfoEnum::Flag, flag); });
  return rc;
}

}  // namespace Communication::Protocol
