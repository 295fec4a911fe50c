/*
 * Computes CRC-32C from lookup tables alone, for processors without the crc32 instruction, by
 * binding the shared table code to kCrc32cTables behind one set of function pointers.
 */
#include "mio/impl/checksum/crc32c_routines.hpp"
#include "mio/impl/checksum/crc_tables.hpp"

#include <cstring>

namespace mion::impl {

namespace {

std::uint32_t swBytes(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
  return crcTableBytes(kCrc32cTables, reg, p, len);
}

std::uint32_t swWord(std::uint32_t reg, std::uint32_t word) noexcept { return crcTableWord(kCrc32cTables, reg, word); }

std::uint32_t swWords32(std::uint32_t reg, const std::uint32_t* first, const std::uint32_t* last) noexcept {
  // An empty or reversed range leaves the register unchanged.
  for (; first < last; ++first) reg = crcTableWord(kCrc32cTables, reg, *first);
  return reg;
}

std::uint32_t swWords64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last) noexcept {
  for (; first < last; ++first) {
    // Through memcpy: the strided form passes words that need not be aligned.
    std::uint64_t w;
    std::memcpy(&w, first, sizeof w);
    reg = crcTableWord64(kCrc32cTables, reg, w);
  }
  return reg;
}

// Entries follow the member order of Crc32cRoutines; being constexpr, the set is ready before any
// load-time initialiser asks for a checksum.
constexpr Crc32cRoutines kSoftware{&swBytes, &swWord, &swWords32, &swWords64};

}  // namespace

const Crc32cRoutines& crc32cSoftware() noexcept { return kSoftware; }

}  // namespace mion::impl
