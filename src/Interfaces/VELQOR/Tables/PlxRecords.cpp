/*
 * Turns the records of the table exchange into labelled trace text. The read and modify blocks
 * share one template, which follows the memory pointer when it is set but leaves the descriptor to
 * its own printer. Nothing is changed in a record, and other addresses are printed without being
 * followed.
 */
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

#include <cinttypes>
#include <cstdio>

namespace VELQOR {

namespace {

// Both texts are three characters wide, so the columns behind them line up.
const char* yesNo(std::uint8_t flag) { return flag ? "YES" : "NO "; }

template <class Block>
ostream& printBlock(ostream& os, const Block& block) {
  os << "PLX VERSION: " << int(block.major) << "." << int(block.minor) << "\n";
  os.flush();
  // A block without a memory descriptor is still printed, with empty brackets, and the null
  // pointer is not followed.
  if (block.memory == nullptr) return os << "SHM_DESC()\n";
  const VELQOR_ShmDescriptor& shm = *block.memory;
  return os << "SHM_DESC(shmId=" << shm.shmId << ", shmPtr=[" << static_cast<const void*>(shm.shmPtr)
            << "], shmOffset=" << shm.shmOffset << ", shmSize=" << shm.shmSize
            << ", shmInstanceId=" << shm.shmInstanceId << ")\n";
}

}  // namespace

ostream& operator<<(ostream& os, const VELQOR_TARQ_ITAB& itab) {
  os << "TARQ ITAB:\n";
  os << "  MAJOR: " << itab.major << "\n";
  os << "  MINOR: " << itab.minor << "\n";
  os << "  DESCRIPTOR: [" << static_cast<const void*>(itab.descriptor) << "]\n";
  os << "  MEMORY: [" << static_cast<const void*>(itab.memory) << "]\n";
  os << "  USERDATA: [" << static_cast<const void*>(itab.userData) << "]\n";
  os << "  TABLECOMPLETE: " << mion::boolalpha << (itab.tableComplete != 0) << "\n";
  // A function pointer does not convert to const void* by static_cast, unlike the data pointers
  // above.
  return os << "  CALLBACK: [" << reinterpret_cast<const void*>(itab.callback) << "]\n";
}

ostream& operator<<(ostream& os, const PlxChunkHeader_v0_0& header) {
  // A 32-bit count has at most ten digits, so it fits with its terminator even when it exceeds the
  // field width of nine.
  char rows[16];
  std::snprintf(rows, sizeof rows, "%9" PRIu32, header.ROWCNT);
  os << "    ROWCNT:    " << rows << "    BOX_COMPL: " << yesNo(header.BOX_COMPL)
     << "    STR_COMPL: " << yesNo(header.STR_COMPL) << "\n";
  os << "    TAB_OFF:   " << header.TAB_OFF << "    TAB_LEN:   " << header.TAB_LEN << "\n";
  os << "    STR_OFF:   " << header.STR_OFF << "    STR_LEN:   " << header.STR_LEN
     << "    STR_TOTAL: " << header.STR_TOTAL << "\n";
  return os << "    BOX OFF:   " << header.BOX_OFF << "    BOX_LEN:   " << header.BOX_LEN << "\n";
}

ostream& operator<<(ostream& os, const PlxItabDescriptor_v0_0& descriptor) {
  // The labels take 52 characters and three 64-bit values at most 48 more, 101 bytes with the
  // terminator.
  char refs[128];
  std::snprintf(refs, sizeof refs, ", initial_bref=0x%" PRIx64 ", initial_sref=0x%" PRIx64 ", initial_xsref=0x%" PRIx64,
                descriptor.initial_bref, descriptor.initial_sref, descriptor.initial_xsref);
  return os << "ITAB(lsize=" << descriptor.lsize << ", bsize=" << descriptor.bsize << refs
            << ", fcnt=" << descriptor.fcnt << ")";
}

ostream& operator<<(ostream& os, const ExecuteReadParamData_v0_0& block) { return printBlock(os, block); }
ostream& operator<<(ostream& os, const ExecuteModifyParamData_v0_0& block) { return printBlock(os, block); }

}  // namespace VELQOR
