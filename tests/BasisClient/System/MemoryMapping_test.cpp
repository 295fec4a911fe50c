/*
 * Exercises file mappings against a temporary file whose every byte can be computed from its
 * offset. The fixture writes that file before each test and removes it afterwards, so a test may
 * change it freely. The tests cover windows at odd offsets, the length limit, and how the mode
 * flags decide whether writes reach the file and whether a flush is accepted. Failures are checked
 * through the error identity and its message arguments.
 */
#include "BasisClient/System/MemoryMapping.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/System/UX.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

mion::allocator& heap() { return mion::impl::getMallocAllocator(); }

class MemoryMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qesa_mmap_XXXXXX";
    int fd = ::mkstemp(pattern);
    // A fatal failure in SetUp keeps the test body from running without its file.
    ASSERT_GE(fd, 0);
    ::close(fd);
    m_path = pattern;
    std::ofstream out(m_path, std::ios::binary);
    // The period 251 does not divide a page size, so data taken from the wrong page shows up: with
    // 4096-byte pages, neighbouring pages are 80 steps apart in the pattern.
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i % 251));
  }
  void TearDown() override { ::unlink(m_path.c_str()); }
  std::string m_path;
};

TEST_F(MemoryMappingTest, WindowStartsInsideAPageAndReadsTheFile) {
  // Offset 5000 maps from the page below it; the data begins at the page offset.
  const std::size_t page = System::getSystemPageSize();
  auto m = System::MemoryMapping::open(heap(), m_path.c_str(), 100, 5000, 0);
  ASSERT_TRUE(m);
  // With 4096-byte pages the offset is 904, so the base lies 904 bytes below the data and the
  // first byte read is 5000 % 251 = 231.
  EXPECT_EQ(m->getPageOffset(), 5000 % page);
  EXPECT_EQ(static_cast<char*>(m->getAddress()) - static_cast<char*>(m->getBase()), static_cast<long>(5000 % page));
  const unsigned char* data = static_cast<const unsigned char*>(m->getAddress());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(data[i], (5000 + i) % 251) << i;
}

TEST_F(MemoryMappingTest, MaximumLengthMapsTheRestOfTheFile) {
  // The largest size_t asks for everything from the offset on: 10000 - 9000 leaves 1000 bytes, the
  // last one being file byte 9999.
  auto m = System::MemoryMapping::open(heap(), m_path.c_str(), static_cast<std::size_t>(-1), 9000, 0);
  EXPECT_EQ(m->getLength(), 1000u);
  EXPECT_EQ(static_cast<const unsigned char*>(m->getAddress())[999], 9999 % 251);
}

TEST_F(MemoryMappingTest, SharedWritableMappingFlushesToTheFile) {
  {
    // The inner scope ends the mapping handle before the file is read back through a stream.
    auto m = System::MemoryMapping::open(heap(), m_path.c_str(), 16, 0, System::MemoryMapping::Writable);
    std::memcpy(m->getAddress(), "written-through!", 16);
    EXPECT_EQ(m->flushMapping(), 0);
  }
  std::ifstream in(m_path, std::ios::binary);
  char buf[16];
  in.read(buf, 16);
  EXPECT_EQ(std::string(buf, 16), "written-through!");
}

TEST_F(MemoryMappingTest, FlushOfPrivateOrReadOnlyMappingIsRefused) {
  // Mode 0 lacks Writable and the other mode has Private set; either is enough to make the flush
  // throw.
  for (int mode : {0, System::MemoryMapping::Private | System::MemoryMapping::Writable}) {
    auto m = System::MemoryMapping::open(heap(), m_path.c_str(), 64, 0, mode);
    try {
      m->flushMapping();
      FAIL() << "mode " << mode;
    } catch (const mion::exception& e) {
      EXPECT_TRUE(e.is_identified_by(System__ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR()));
      // The error carries the mode as decimal text, so the caller's flags can be read from the
      // message.
      EXPECT_EQ(systest::argument(e, "flags"), std::to_string(mode));
      EXPECT_EQ(systest::argument(e, "length"), "64");
    }
  }
}

TEST_F(MemoryMappingTest, PrivateWritableMappingLeavesTheFileAlone) {
  {
    auto m = System::MemoryMapping::open(heap(), m_path.c_str(), 4, 0,
                                         System::MemoryMapping::Private | System::MemoryMapping::Writable);
    std::memcpy(m->getAddress(), "XXXX", 4);
  }
  std::ifstream in(m_path, std::ios::binary);
  // Byte 0 of the pattern is 0, whereas a write that got through would give 'X'.
  EXPECT_EQ(in.get(), 0);
}

TEST(MemoryMappingOpen, MissingFileNamesPathAndSystemError) {
  try {
    System::MemoryMapping::open(heap(), "/tmp/qesa_no_such_file_for_mmap", 10, 0, 0);
    FAIL();
  } catch (const mion::exception& e) {
    EXPECT_TRUE(e.is_identified_by(System__ERR_SYS_MEMORYMAP_OPEN_ERR()));
    const std::string text = systest::expanded(e);
    EXPECT_NE(text.find("/tmp/qesa_no_such_file_for_mmap"), std::string::npos) << text;
    // 2 is ENOENT on Linux, so the system's own error number must survive into the message.
    EXPECT_NE(text.find("rc=2"), std::string::npos) << text;
  }
}

}  // namespace
