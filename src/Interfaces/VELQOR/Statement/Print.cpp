/*
 * Turns the print options of a reply part into a queue of lines and hands them out from the front,
 * each sent through the general value conversion as if it were a character column. Parsing only
 * appends, so the lines of several parts queue up in order until a successful read removes them or
 * the queue is cleared.
 */
#include "Interfaces/VELQOR/Statement/Print.hpp"

#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

constexpr unsigned char StringTypeCode = 29;

}  // namespace

Print::Print(mion::allocator& allocator) : m_allocator(allocator), m_lines(allocator) {}

void Print::parseResult(const Communication::Protocol::Part& raw) {
  using Communication::Protocol::PI_OK;
  Communication::Protocol::PrintOptionsPart part(raw);
  try {
    for (;;) {
      while (part.hasCurrent()) {
        if (part.getCurrentTypeCode() == StringTypeCode) {
          unsigned length = 0;
          const unsigned char* text = part.getCurrentString(length);
          mion::string line(m_allocator);
          // A null or zero-length text still queues an empty line, so blank output keeps its place
          // in the order.
          if (text != nullptr && length > 0) line.assign(reinterpret_cast<const char*>(text), length);
          m_lines.push_back(line);
        }
        if (part.nextOption() != PI_OK) break;
      }
      if (part.nextLine() != PI_OK) break;
    }
  } catch (const mion::bad_alloc&) {
    // The lines queued so far stay; the rest of the part is lost.
  }
}

VELQOR_Retcode Print::getPrintLine(VELQOR_HostType hostType, void* buffer, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, bool terminate) {
  if (m_lines.empty()) return VELQOR_NO_DATA_FOUND;
  const mion::string& line = m_lines.front();
  // The line in the wire form of a character value: its length prefix, then the bytes.
  mion::string value(m_allocator);
  const std::size_t length = line.size();
  // Up to 245 bytes the prefix is the length itself; above that it is 246 and then the length in
  // two bytes, low byte first: 300 gives 246, 44, 1.
  if (length <= 245) {
    value.push_back(static_cast<char>(length));
  } else {
    value.push_back(static_cast<char>(246));
    value.push_back(static_cast<char>(length & 0xFF));
    value.push_back(static_cast<char>((length >> 8) & 0xFF));
  }
  value.append(line.data(), length);
  Conversion::DatabaseValue database;
  // database only points into value, so value must stay alive and unchanged until the conversion
  // returns.
  database.data = reinterpret_cast<const unsigned char*>(value.data());
  database.length = static_cast<std::uint32_t>(value.size());
  Conversion::HostValue host{buffer, bufferLength, lengthIndicator};
  Conversion::ConversionOptions options;
  options.nullTerminate = terminate;
  options.valueHasLengthPrefix = true;
  options.typeCode = 11;
  options.hostType = static_cast<std::int32_t>(hostType);
  options.sqlMode = 2;
  options.dataFormatVersion = 1;
  const VELQOR_Retcode rc = Conversion::DataConversion::convertDatabaseToHostValue(
      Communication::Protocol::DataTypeCodeEnum(11), database, hostType, host, options);
  // Success with info consumes the line too, so the next call moves on to the line queued after
  // it.
  if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) m_lines.erase(m_lines.begin());
  return rc;
}

}  // namespace VELQOR
