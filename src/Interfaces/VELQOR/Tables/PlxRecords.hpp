#pragma once
// The records of the fast table exchange: the versioned parameter block that
// names the application's table layout and chunk area, and the header at the
// start of every chunk. Their bytes go into packets unchanged.

#include <cstdint>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "api/Communication/Protocol/ItabDescriptors.hpp"

struct ExecuteReadParamData_v0_0 {
  std::int16_t major;
  std::int16_t minor;
  PlxItabDescriptor_v0_0* descriptor;
  VELQOR_ShmDescriptor* memory;
};

struct ExecuteModifyParamData_v0_0 {
  std::int16_t major;
  std::int16_t minor;
  PlxItabDescriptor_v0_0* descriptor;
  VELQOR_ShmDescriptor* memory;
};

struct PlxChunkHeader_v0_0 {
  std::uint32_t ROWCNT;
  std::uint8_t BOX_COMPL;
  std::uint8_t STR_COMPL;
  std::uint8_t reserved[2];
  std::uint64_t TAB_OFF;
  std::uint64_t TAB_LEN;
  std::uint64_t STR_OFF;
  std::uint64_t STR_LEN;
  std::uint64_t STR_TOTAL;
  std::uint64_t BOX_OFF;
  std::uint64_t BOX_LEN;
};
static_assert(sizeof(PlxChunkHeader_v0_0) == 64);
static_assert(sizeof(ExecuteReadParamData_v0_0) == 24 && sizeof(ExecuteModifyParamData_v0_0) == 24);

// The value of a parameter bound as TARQ ITAB: a table the application keeps
// in memory shared with the server, handed over chunk by chunk.
struct VELQOR_TARQ_ITAB {
  std::uint16_t major;
  std::uint16_t minor;
  VELQOR_ItabDescriptor* descriptor;
  VELQOR_ShmDescriptor* memory;
  void* userData;
  std::uint8_t tableComplete;  // the chunk now in memory is the table's last
  // Asked for the next chunk: 1-based parameter number, this record, a message
  // buffer and its size; 0 on success.
  std::int32_t (*callback)(std::int32_t parameter, VELQOR_TARQ_ITAB* itab, char* message, std::int32_t size);
};

namespace VELQOR {

// A chunk of a TARQ ITAB parameter as the trace shows it: header and hex dump.
struct itab_input_chunk {
  const unsigned char* chunk;
};
ostream& operator<<(ostream& os, const itab_input_chunk& chunk);
ostream& operator<<(ostream& os, const VELQOR_TARQ_ITAB& itab);
ostream& operator<<(ostream& os, const PlxChunkHeader_v0_0& header);
ostream& operator<<(ostream& os, const PlxItabDescriptor_v0_0& descriptor);
ostream& operator<<(ostream& os, const ExecuteReadParamData_v0_0& block);
ostream& operator<<(ostream& os, const ExecuteModifyParamData_v0_0& block);

}  // namespace VELQOR
