#include "mio/impl/checksum/crc32.hpp"
#include "mio/impl/checksum/crc32c_errors.hpp"
#include "mio/impl/checksum/crc32c_routines.hpp"

#include <algorithm>

namespace mion {

namespace impl {

namespace {

struct Crc32cSelection {
  const Crc32cRoutines* routines;
  unsigned support;  // bit 0: table path ready; bit 1: crc32 instruction in use
};

// A function-local constant, so a checksum taken by another load-time
// initialiser before ours has run still finds its path.
const Crc32cSelection& selection() noexcept {
  static const Crc32cSelection chosen = [] {
    if (const Crc32cRoutines* hw = crc32cHardware()) return Crc32cSelection{hw, 3u};
    return Crc32cSelection{&crc32cSoftware(), 1u};
  }();
  return chosen;
}

[[maybe_unused]] const bool g_crcChosenAtLoad = (initCrcTables(), true);

}  // namespace

void initCrcTables() noexcept { (void)selection(); }

const Crc32cRoutines& crc32cActive() noexcept { return *selection().routines; }

std::uint32_t crc32cText(const Crc32cRoutines& r, std::uint32_t reg, const char* data, std::size_t len) noexcept {
  static constexpr unsigned char kPad[3] = {0xFF, 0xFF, 0xFF};
  reg = r.bytes(reg, reinterpret_cast<const unsigned char*>(data), len);
  if (const std::size_t tail = len % 4) reg = r.bytes(reg, kPad, 4 - tail);
  return reg;
}

std::uint32_t crc32cStrided(const Crc32cRoutines& r, std::uint32_t reg, const std::uint64_t* first,
                            const std::uint64_t* last, std::size_t take, std::size_t skip,
                            std::size_t offset) noexcept {
  if (last <= first) return reg;
  const std::size_t count = static_cast<std::size_t>(last - first);
  // Past these bounds the stop position lies at or before the start; this
  // also keeps take + skip from overflowing.
  if (take == 0 || take > count || skip >= count) return reg;
  const std::size_t period = take + skip;
  const std::size_t whole = count - count % period;
  if (whole <= skip) return reg;
  const std::size_t stop = whole - skip;
  for (std::size_t pos = offset; pos < stop; pos += period) {
    // With an offset the last group can reach past the end: never read there.
    const std::size_t n = std::min(take, count - pos);
    reg = r.words64(reg, first + pos, first + pos + n);
  }
  return reg;
}

}  // namespace impl

std::uint32_t crc32(std::uint32_t reg, const char* data, std::size_t len) noexcept {
  return impl::crc32cText(impl::crc32cActive(), reg, data, len);
}

std::uint32_t crc32(std::uint32_t reg, const wchar_t* data, std::size_t n) noexcept {
  static_assert(sizeof(wchar_t) == 4, "wide characters are fed as four bytes each");
  return impl::crc32cActive().bytes(reg, reinterpret_cast<const unsigned char*>(data), n * sizeof(wchar_t));
}

std::uint32_t crc32(std::uint32_t reg, std::uint32_t word) noexcept { return impl::crc32cActive().word(reg, word); }

std::uint32_t crc32_u32(std::uint32_t reg, const std::uint32_t* first, const std::uint32_t* last) noexcept {
  return impl::crc32cActive().words32(reg, first, last);
}

std::uint32_t crc32_u64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last) noexcept {
  return impl::crc32cActive().words64(reg, first, last);
}

std::uint32_t crc32_u64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last, std::size_t take,
                        std::size_t skip, std::size_t offset) {
  const auto misalignment = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(first) % 8u);
  if (misalignment != 0) impl::raiseBufferUnaligned(__FILE__, __LINE__, misalignment);
  return impl::crc32cStrided(impl::crc32cActive(), reg, first, last, take, skip, offset);
}

bool crc32_supported() noexcept { return (impl::selection().support & 2u) != 0; }

}  // namespace mion
