#include "BasisClient/System/PagePrefault.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "BasisClient/System/UX.hpp"

namespace {

// Pages of [p, p + pages * page) present in memory.
std::vector<bool> present(void* p, std::size_t pages) {
  std::vector<unsigned char> bits(pages);
  EXPECT_EQ(::mincore(p, pages * System::getSystemPageSize(), bits.data()), 0);
  std::vector<bool> out;
  for (unsigned char b : bits) out.push_back((b & 1) != 0);
  return out;
}

// Only the whole pages inside the range become present, and what was
// written before stays as it was.
TEST(PagePrefault, TheWholePagesInsideTheRangeBecomePresentWithTheirContentsKept) {
  const std::size_t page = System::getSystemPageSize();
  const std::size_t pages = 8;
  auto* base = static_cast<unsigned char*>(
      ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  std::memset(base + page + 10, 0x5a, 20);  // page 1 present, with data
  ASSERT_EQ(present(base, pages), (std::vector<bool>{false, true, false, false, false, false, false, false}));

  // Pages 1 to 5 lie wholly inside; the parts of pages 0 and 6 do not count.
  EXPECT_TRUE(System::prefaultForWrite(base + 1, 6 * page - 1));
  EXPECT_EQ(present(base, pages), (std::vector<bool>{false, true, true, true, true, true, false, false}));
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(base[page + 10 + i], 0x5a) << i;
  EXPECT_EQ(base[2 * page], 0);

  // No whole page inside, or nothing: nothing happens.
  EXPECT_FALSE(System::prefaultForWrite(base + 6 * page + 1, page));
  EXPECT_FALSE(System::prefaultForWrite(base + 7 * page, 0));
  EXPECT_EQ(present(base, pages)[7], false);
  ::munmap(base, pages * page);
}

}  // namespace
