/*
 * Works out how many bytes a bound host value occupies, prints bindings and their values as trace
 * rows, and picks the type code for a NULL. Host type, buffer length and indicator together decide
 * a length: datalength reads the row's indicator first and falls back on the fixed width or a
 * terminator scan. The two stream operators build on this, writing fixed-width columns so rows
 * line up, and the data row stops early when its indicator leaves no value to show. Tracing reads
 * host memory directly, so bound pointers must still be valid when a row is printed.
 */
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "Interfaces/VELQOR/Values/HostRecordPrinters.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {

// Copies the pointers, not the buffers behind them, so both objects refer to the same host memory.
// The copy starts unprocessed whatever the state of the source, unlike assignment, which takes
// m_processed over.
Parameter::Parameter(const Parameter& other) noexcept
    : m_hostType(other.m_hostType),
      m_data(other.m_data),
      m_lengthIndicator(other.m_lengthIndicator),
      m_bufferLength(other.m_bufferLength),
      m_scale(other.m_scale),
      m_positionIndicator(other.m_positionIndicator),
      m_boundByAddress(other.m_boundByAddress),
      m_terminate(other.m_terminate),
      m_processed(false),
      m_lastRowIsLOB(other.m_lastRowIsLOB) {}

Parameter& Parameter::operator=(const Parameter& other) noexcept {
  m_hostType = other.m_hostType;
  m_data = other.m_data;
  m_lengthIndicator = other.m_lengthIndicator;
  m_bufferLength = other.m_bufferLength;
  m_scale = other.m_scale;
  // computeBytesLength depends on the host type and buffer length just replaced, so the validity
  // mark is cleared rather than copied.
  m_bytesLengthValid = false;
  m_positionIndicator = other.m_positionIndicator;
  m_boundByAddress = other.m_boundByAddress;
  m_terminate = other.m_terminate;
  m_processed = other.m_processed;
  m_lastRowIsLOB = other.m_lastRowIsLOB;
  return *this;
}

// Width in bytes of one value: a constant for fixed-size host types, the bound buffer length for
// variable ones, and -1 for a type code not listed here.
std::int64_t Parameter::computeBytesLength() const noexcept {
  switch (int(m_hostType)) {
    case 5:
    case 6:
      return 1;
    case 7:
    case 8:
      return 2;
    case 9:
    case 10:
    case 14:
      return 4;
    case 11:
    case 12:
    case 13:
    case 30:
    case 32:
      return 8;
    case 15:
    case 16:
      return 6;
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      return 16;
    case 18:
      return 19;
    case 31:
      return 15;
    case 29:
      // A decimal length word: 0x4000 above the digit count and fraction digits.
      if (((std::uint64_t(m_bufferLength) >> 16) & 0xFFFFFFFFu) == 0x4000) {
        // Two digits share a byte and the sign takes a half byte, rounded up. Length word
        // 0x40000F02 means 15 digits with 2 fraction digits: (15 + 2) / 2 = 8 bytes.
        return ((m_bufferLength >> 8 & 0xFF) + 2) / 2;
      }
      // Without the 0x4000 mark the buffer length is taken as a plain byte count.
      return m_bufferLength;
    case 1:
    case 2:
    case 4:
    case 20:
    case 21:
    case 27:
    case 33:
    case 34:
    case 37:
    case 41:
    case 42:
    case 43:
      return m_bufferLength;
    default:
      return -1;
  }
}

namespace {

// Without a positive buffer length the text must contain a zero byte, since strlen has no bound.
// With one, the search stays inside the buffer, and a text that fills it without a terminator has
// the full buffer length.
std::int64_t terminatedLength8(const unsigned char* data, std::int64_t bufferLength) noexcept {
  if (bufferLength <= 0) {
    return std::int64_t(std::strlen(reinterpret_cast<const char*>(data)));
  }
  const void* zero = std::memchr(data, 0, std::size_t(bufferLength));
  return zero == nullptr ? bufferLength : static_cast<const unsigned char*>(zero) - data;
}

// Returns bytes, not characters. Only zero pairs at even offsets end the text: in 41 00 00 42 the
// two zeros belong to different units, so the scan goes on.
std::int64_t terminatedLength16(const unsigned char* data, std::int64_t bufferLength) noexcept {
  if (bufferLength == 1) {
    return 1;
  }
  // With no usable buffer length, the largest 32-bit signed value bounds the scan instead.
  const std::int64_t limit = bufferLength <= 0 ? 2147483647 : bufferLength;
  for (std::int64_t at = 0; at + 1 < limit; at += 2) {
    if (data[at] == 0 && data[at + 1] == 0) {
      return at;
    }
  }
  return limit;
}

}  // namespace

// Length in bytes of the value in one row. For binary and text hosts the indicator takes
// precedence over the buffer length; the other types ignore it and use their width.
std::int64_t Parameter::datalength(std::int64_t row, std::uint64_t rowSize, std::int64_t* lengthIndicator,
                                   const unsigned char* data) const noexcept {
  const std::int64_t* indicator = indicatorAt(row, rowSize, lengthIndicator);
  switch (int(m_hostType)) {
    case 1:
      if (indicator == nullptr) {
        return m_bufferLength;
      }
      // Negative indicators are special marks, not lengths, so they count as no data.
      return *indicator >= 0 ? *indicator : 0;
    case 2:
    case 4:
    case 37:
    case 20:
    case 21:
    case 35:
    case 36: {
      // Of the codes sharing this branch, the ones left (20, 21, 35, 36) hold two-byte units and
      // need a two-byte terminator.
      const bool wide = m_hostType != 2 && m_hostType != 4 && m_hostType != 37;
      bool scan = false;
      if (indicator != nullptr) {
        if (*indicator >= 0) {
          // An explicit length is returned as given, without comparing it with m_bufferLength.
          return *indicator;
        }
        if (*indicator != NullTerminated) {
          return 0;
        }
        scan = true;
      } else if (!m_terminate) {
        // Neither an indicator nor a terminator limits the text, so the whole buffer counts as
        // data.
        return m_bufferLength;
      } else {
        scan = true;
      }
      const unsigned char* value = dataAt(row, rowSize, data);
      // The scans dereference the pointer, so a null address must be caught here.
      if (!scan || value == nullptr) {
        return 0;
      }
      return wide ? terminatedLength16(value, m_bufferLength) : terminatedLength8(value, m_bufferLength);
    }
    default:
      return getBytesLength();
  }
}

namespace {

using Stream = mion::basic_ostream<char, mion::char_traits<char>>;

// The width is a minimum: longer text is not cut to the column, only to the 63 characters the
// local field holds.
void padded(Stream& os, const char* text, int width) {
  char field[64];
  std::snprintf(field, sizeof field, "%-*s", width, text);
  os << field;
}

void paddedNumber(Stream& os, long long value, int width) {
  char field[64];
  std::snprintf(field, sizeof field, "%-*lld", width, value);
  os << field;
}

void address(Stream& os, const void* p) {
  char field[32];
  // "0x" and 16 digits make exactly the 18 characters of the column.
  std::snprintf(field, sizeof field, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  padded(os, field, 18);
}

void flags(Stream& os, const Parameter& binding) {
  os << (binding.isBoundByAddress() ? "A" : " ") << (binding.isTerminate() ? "T " : "  ");
}

void head(Stream& os, std::uint32_t index, VELQOR_HostType hostType) {
  paddedNumber(os, index, 5);
  os << " ";
  padded(os, hosttype_tostr(hostType), 10);
  os << " ";
}

VELQOR_StringEncodingType::Encoding textEncoding(int hostType) {
  switch (hostType) {
    case 4:
      return VELQOR_StringEncodingType::UTF8;
    case 20:
      return VELQOR_StringEncodingType::UCS2;
    case 21:
      return VELQOR_StringEncodingType::UCS2Swapped;
    case 37:
      return VELQOR_StringEncodingType::CESU8;
    case 41:
      return VELQOR_StringEncodingType::UCS4;
    case 42:
      return VELQOR_StringEncodingType::UCS4Swapped;
    default:
      return VELQOR_StringEncodingType::Ascii;
  }
}

// Copies byte by byte because a host buffer need not be aligned for T; T must be trivially
// copyable.
template <class T>
T load(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void value(Stream& os, const TraceParameterData& d) {
  const Parameter& b = *d.binding;
  const unsigned char* p = b.dataAt(d.row, std::uint64_t(d.rowSize), d.data);
  const int type = int(b.getHostType());
  if (p == nullptr) {
    os << "*** NOT IMPLEMENTED ***";
    return;
  }
  // After truncation the buffer width is used, because datalength would return an indicator
  // uncapped and that can exceed what the buffer holds.
  const std::int64_t length = d.rc == VELQOR_DATA_TRUNC
                                  ? b.getBytesLength()
                                  : b.datalength(d.row, std::uint64_t(d.rowSize), d.lengthIndicator, p);
  char text[96];
  switch (type) {
    case 1:
      // Clamped to 0..64: a negative length would turn into a huge size_t, and long values would
      // flood the trace.
      os << tracehex{p, std::size_t(length < 0 ? 0 : length > 64 ? 64 : length)};
      break;
    case 2:
    case 4:
    case 20:
    case 21:
    case 37:
    case 41:
    case 42:
      os << "'" << velqor_traceencodedstring{textEncoding(type), p, length < 0 ? 0 : length, 64} << "'";
      break;
    case 5:
      // Widened first, as the stream would print an 8-bit integer as a character.
      os << unsigned(load<std::uint8_t>(p));
      break;
    case 6:
      os << int(load<std::int8_t>(p));
      break;
    case 7:
      os << unsigned(load<std::uint16_t>(p));
      break;
    case 8:
      os << int(load<std::int16_t>(p));
      break;
    case 9:
      os << load<std::uint32_t>(p);
      break;
    case 10:
      os << load<std::int32_t>(p);
      break;
    case 11:
      os << static_cast<unsigned long long>(load<std::uint64_t>(p));
      break;
    case 12:
      os << static_cast<long long>(load<std::int64_t>(p));
      break;
    case 13:
      os << load<double>(p);
      break;
    case 14:
      os << load<float>(p);
      break;
    case 15: {
      const auto date = load<tagDATE_STRUCT>(p);
      std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d", date.year, date.month, date.day);
      os << text;
      break;
    }
    case 16: {
      const auto time = load<tagSQL_TIME_STRUCT>(p);
      std::snprintf(text, sizeof text, "%.02d:%.02d:%.02d", time.hour, time.minute, time.second);
      os << text;
      break;
    }
    case 17: {
      const auto ts = load<tagSQL_TIMESTAMP_STRUCT>(p);
      // The fraction is padded to nine digits so its place value stays readable: 5 prints as
      // .000000005.
      std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d.%.09d", ts.year, ts.month, ts.day, ts.hour,
                    ts.minute, ts.second, int(ts.fraction));
      os << text;
      break;
    }
    case 18:
      os << load<SQL_NUMERIC_STRUCT>(p);
      break;
    case 29:
    case 34:
    case 43: {
      // For these types datalength returns the width and ignores the indicator, so a 15-digit
      // packed decimal prints length=8.
      const std::int64_t n = b.datalength(d.row, std::uint64_t(d.rowSize), d.lengthIndicator, p);
      os << (type == 29 ? "PDEC(length=" : "DECFLOAT(length=") << static_cast<long long>(n)
         << ",val=" << tracehex{p, std::size_t(n < 0 ? 0 : n)} << ")";
      break;
    }
    default:
      os << "*** NOT IMPLEMENTED ***";
      break;
  }
}

void resultMark(Stream& os, VELQOR_Retcode rc) {
  if (rc == VELQOR_OVERFLOW) {
    os << " *** OVERFLOW ***";
  } else if (rc == VELQOR_DATA_TRUNC) {
    os << " *** TRUNCATED ***";
  }
}

// Ends the line itself, so callers must report that no value column follows.
void invalid(Stream& os, std::int64_t v) {
  paddedNumber(os, v, 13);
  os << " ***INVALID INDICATOR***\n";
}

// Writes the indicator column; true when the value column follows.
bool indicatorColumn(Stream& os, const TraceParameterData& d, std::int64_t v) {
  const bool decimal = d.binding->getHostType() == VELQOR_HOSTTYPE_DECIMAL;
  // Labels that finish the row: the newline is written here and false tells the caller to add
  // nothing more.
  auto ends = [&os](const char* label) {
    os << label << "\n";
    return false;
  };
  if (!d.input) {
    // After any other return code the indicator's content is not interpreted.
    if (d.rc != VELQOR_OK && d.rc != VELQOR_DATA_TRUNC) {
      padded(os, "N/A", 13);
      os << "\n";
      return false;
    }
    switch (v) {
      case -1:
        return ends("NULL");
      case -4:
        padded(os, "NO TOTAL", 13);
        return true;
      case -7:
        padded(os, "KEEPALIVE", 13);
        return true;
      default:
        if (v >= 0) {
          paddedNumber(os, v, 13);
          return true;
        }
        invalid(os, v);
        return false;
    }
  }
  // Input accepts a different set of marks than output: -4 and -7, valid above, end up as invalid
  // here.
  switch (v) {
    case -1:
      return ends("NULL");
    case -2:
      return ends("DATA AT EXEC");
    case -5:
      return ends("DEFAULT");
    case -6:
      return ends("IGNORE");
    case -3:
      // A packed decimal has no terminator, so a null-terminated mark makes no sense for it.
      if (decimal) {
        invalid(os, v);
        return false;
      }
      padded(os, "NTS", 13);
      return true;
    case -8:
      if (decimal) {
        invalid(os, v);
        return false;
      }
      os << "LOB COPY";
      return true;
    default:
      break;
  }
  // Values from -101 down carry a length, recovered as -100 - v: -105 prints 5. No value follows.
  if (v <= -101) {
    paddedNumber(os, -100 - v, 13);
    os << "\n";
    return false;
  }
  if (v < 0) {
    invalid(os, v);
    return false;
  }
  if (!decimal) {
    paddedNumber(os, v, 13);
    return true;
  }
  // A decimal indicator must carry the 0x4000 mark in its upper half, which is bit 0x40000000.
  // Without it the number is flagged, but the value is still printed.
  if ((v & 0x40000000) == 0) {
    paddedNumber(os, v, 13);
    os << " ***INVALID INDICATOR***";
    return true;
  }
  char pair[48];
  const std::int64_t length = d.binding->getBufferLength();
  // Digits and fraction digits come from the bound buffer length, not the indicator: 0x40000F02
  // prints (15, 2), and an unmarked length prints (-1, -1).
  if (((std::uint64_t(length) >> 16) & 0xFFFFFFFFu) == 0x4000) {
    std::snprintf(pair, sizeof pair, "(%d, %d)", int(length >> 8 & 0xFF), int(length & 0xFF));
  } else {
    std::snprintf(pair, sizeof pair, "(%d, %d)", -1, -1);
  }
  padded(os, pair, 13);
  return true;
}

}  // namespace

// Prints one binding without reading its value. No newline is written, so the caller ends the row.
Stream& operator<<(Stream& os, const TraceParameterBinding& row) {
  const Parameter& b = *row.binding;
  head(os, row.index, b.getHostType());
  if (b.getHostType() == VELQOR_HOSTTYPE_NOT_SET) {
    return os;
  }
  flags(os, b);
  const std::int64_t width = b.getBytesLength();
  paddedNumber(os, width < 0 ? -1 : width, 10);
  os << " ";
  address(os, b.getLengthIndicator());
  os << " ";
  const void* data = b.getData();
  if (b.isBoundByAddress() && data != nullptr) {
    // When bound by address, m_data points to a pointer; the row shows the buffer it leads to.
    data = *static_cast<void* const*>(data);
  }
  address(os, data);
  os << " ";
  address(os, b.getPositionIndicator());
  os << " ";
  return os;
}

Stream& operator<<(Stream& os, const TraceParameterData& d) {
  const Parameter& b = *d.binding;
  head(os, d.index, b.getHostType());
  // Checked before the flags and the indicator, so a hidden value does not reveal its length
  // either. Only a tracer with a nonzero Cse level shows it.
  if (d.encrypted) {
    Tracer* tracer = d.runtimeItem.tracer;
    if (tracer == nullptr || TraceFlags::extractTraceSeverityLevel(tracer->getTraceLevelWord(), Trace::Cse) == 0) {
      return os << " *** (encrypted)\n";
    }
  }
  if (b.getHostType() == VELQOR_HOSTTYPE_NOT_SET) {
    return os;
  }
  flags(os, b);
  const std::int64_t width = b.getBytesLength();
  paddedNumber(os, width < 0 ? -1 : width, 13);
  os << " ";
  const std::int64_t* indicator = b.indicatorAt(d.row, std::uint64_t(d.rowSize), d.lengthIndicator);
  if (indicator == nullptr) {
    padded(os, "NULL POINTER", 13);
    // On output, the indicator is what tells NULL and length apart, so the value is left out
    // without one. Input goes on to print it.
    if (!d.input) {
      resultMark(os, d.rc);
      return os << " *** NO DATA TRACE (NO INDICATOR FOR LENGTH CHECK) ***\n";
    }
  } else if (!indicatorColumn(os, d, *indicator)) {
    return os;
  }
  os << " ";
  value(os, d);
  resultMark(os, d.rc);
  return os << "\n";
}

// Type code sent for a NULL, with bit 0x80 set in every result. Column types 74 and 75 override
// the host type, the host type comes next, and the column type decides for hosts without a case.
unsigned char Parameter::nullTypeCode(unsigned char typeCode, VELQOR_HostType hostType) noexcept {
  if (typeCode == 74 || typeCode == 75) return 0x8D;
  switch (hostType) {
    case VELQOR_HOSTTYPE_NOT_SET:
      return 0x80;
    case VELQOR_HOSTTYPE_BINARY:
    case VELQOR_HOSTTYPE_GUID:
      return 0x8C;
    case VELQOR_HOSTTYPE_UINT1:
    case VELQOR_HOSTTYPE_INT1:
    case VELQOR_HOSTTYPE_UINT2:
    case VELQOR_HOSTTYPE_INT2:
    case VELQOR_HOSTTYPE_UINT4:
    case VELQOR_HOSTTYPE_INT4:
    case VELQOR_HOSTTYPE_UINT8:
    case VELQOR_HOSTTYPE_INT8:
      // All eight integer hosts share one code, whatever their width or sign.
      return 0x81;
    case VELQOR_HOSTTYPE_DOUBLE:
      return 0x87;
    case VELQOR_HOSTTYPE_FLOAT:
      return 0x86;
    case VELQOR_HOSTTYPE_DATE:
    case VELQOR_HOSTTYPE_TIME:
    case VELQOR_HOSTTYPE_TIMESTAMP:
      return 0x90;
    case VELQOR_HOSTTYPE_NUMERIC:
    case VELQOR_HOSTTYPE_DECIMAL:
    case VELQOR_HOSTTYPE_QUV_PACKED_8_3:
    case VELQOR_HOSTTYPE_QUV_PACKED_15_3:
    case VELQOR_HOSTTYPE_QUV_TIMESTAMP:
      return 0x85;
    case VELQOR_HOSTTYPE_BLOB:
      return 0x9B;
    case VELQOR_HOSTTYPE_ASCII_CLOB:
      return 0x99;
    case VELQOR_HOSTTYPE_UTF8_CLOB:
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_BE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_LE:
    case VELQOR_HOSTTYPE_CESU8_CLOB:
      return 0x9A;
    default:
      break;
  }
  // Types 61 to 64 need their own mapping, since setting the high bit would turn 61 into 0xBD
  // instead of 0x90. Others just gain the bit: 3 becomes 0x83.
  switch (typeCode) {
    case 61:
    case 62:
      return 0x90;
    case 63:
      return 0x8E;
    case 64:
      return 0x8F;
    default:
      return static_cast<unsigned char>(typeCode | 0x80);
  }
}

}  // namespace VELQOR
