// Arbitrary row bytes with arbitrary column metadata: the column walk finds
// each value and the character and binary converters deliver it into host
// buffers of every character width. Layout of the input:
//   byte 0      data format version (low 4 bits)
//   byte 1      column count n (low 4 bits, at least 1)
//   n bytes     wire type code of each column
//   byte        host type selector, byte buffer size, byte option bits
//   the rest    the row data, copied to a buffer of exactly its size
// A value past the data end must come back as a protocol error, never a read.

#include <cstdlib>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace VELQOR;
using namespace VELQOR::Conversion;

namespace {

const VELQOR_HostType Hosts[] = {VELQOR_HOSTTYPE_BINARY,  VELQOR_HOSTTYPE_ASCII,   VELQOR_HOSTTYPE_UTF8,
                                 VELQOR_HOSTTYPE_CESU8,   VELQOR_HOSTTYPE_UCS2_BE, VELQOR_HOSTTYPE_UCS2_LE,
                                 VELQOR_HOSTTYPE_UCS4_BE, VELQOR_HOSTTYPE_UCS4_LE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 5 || size > (1u << 20)) {
    return 0;
  }
  const int version = data[0] & 0x0F;
  const std::size_t columns = (data[1] & 0x0F) ? (data[1] & 0x0F) : 1;
  if (size < 2 + columns + 3) {
    return 0;
  }
  ResultDataIterator iterator;
  ResultDataIterator::TypeCode codes[16];
  for (std::size_t i = 0; i < columns; ++i) {
    codes[i] = ResultDataIterator::TypeCode(data[2 + i]);
  }
  iterator.setTypeCodes(codes, codes + columns);
  const unsigned char* settings = data + 2 + columns;
  const std::size_t rowLength = size - (2 + columns + 3);
  auto* row = static_cast<unsigned char*>(std::malloc(rowLength ? rowLength : 1));
  std::memcpy(row, settings + 3, rowLength);
  iterator.setData(row, rowLength);
  iterator.setDataFormatVersion(version);

  const std::int64_t bufferSize = settings[1];
  auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize ? std::size_t(bufferSize) : 1));
  for (std::size_t column = 1; column <= columns; ++column) {
    bool protocolError = false;
    const unsigned char* value = iterator.getColumnData(int(column), protocolError);
    if (value == nullptr) {
      continue;
    }
    for (std::size_t h = 0; h < sizeof(Hosts) / sizeof(Hosts[0]); ++h) {
      const VELQOR_HostType host = Hosts[(settings[0] + h) % (sizeof(Hosts) / sizeof(Hosts[0]))];
      ConversionOptions options;
      options.nullTerminate = settings[2] & 1;
      options.chopBlanks = settings[2] & 2;
      options.readOffset = settings[2] >> 3;
      options.dataFormatVersion = version;
      options.typeCode = int(codes[column - 1]);
      options.hostType = host;
      options.columnIndex = int(column);
      std::int64_t indicator = 0;
      HostValue hostValue{buffer, bufferSize, &indicator};
      DatabaseValue databaseValue{value, 0};
      try {
        const VELQOR_Retcode rc = DataConversion::convertDatabaseToHostValue(
            static_cast<Communication::Protocol::DataTypeCodeEnum>(options.typeCode), databaseValue, host, hostValue,
            options);
        if (rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) {
          (void)DataConversion::getHostValueDataLength(host, hostValue, options, rc == VELQOR_DATA_TRUNC);
        }
      } catch (const OutputConversionException& e) {
        if (e.getErrorText()[0] == 0) {
          std::abort();  // a failed conversion always carries its text
        }
      }
    }
  }
  std::free(buffer);
  std::free(row);
  return 0;
}
