/*
 * Checks the parts that describe where tables and partitions live, using data laid out by hand as
 * little-endian integers. Locations are single 4-byte words, while partition information is a
 * header, a list of parameters and then entries whose size must be computed to find the next one.
 * A computed size of 0 means that an entry is malformed or cut off.
 */
#include "common/PacketTestSupport.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Communication::Protocol;
using detail::store;
using test_support::PartBuffer;

namespace {

TEST(TableLocation, WordSplitsIntoSiteAndVolume) {
  // Read little-endian the word is 0x02000005: the top byte gives site 2, the lower 24 bits give
  // volume 5.
  const unsigned char word[] = {0x05, 0x00, 0x00, 0x02};
  PartBuffer buffer(8);
  buffer.setData(word, 4, 1);
  TableLocationPart part(buffer.raw());
  unsigned char site = 0;
  int volume = 0;
  ASSERT_EQ(part.getSiteVolumeID(site, volume), PI_OK);
  EXPECT_EQ(site, 2);
  EXPECT_EQ(volume, 5);
  part.setIndex(1);
  // The data holds one word, so index 1 lies behind it.
  EXPECT_EQ(part.getSiteVolumeID(site, volume), PI_NO_DATA);

  PartBuffer written(4);
  TableLocationPart writer(written.raw());
  ASSERT_EQ(writer.addSiteVolumeID(2, 5), PI_OK);
  EXPECT_EQ(writer.addSiteVolumeID(2, 5), PI_BUFFER_FULL);
  EXPECT_TRUE(test_support::bytesEqual(written.used(), word));
}

TEST(PartitionInfo, HashAssignmentsStartBehindTheParameters) {
  // 16 bytes of header and two parameters of 8 put the first assignment at 32; three assignments
  // of 8 end at 56.
  std::vector<unsigned char> data(32 + 24, 0);
  data[0] = 2;               // HASH
  store<int>(&data[8], 2);   // parameters
  store<int>(&data[12], 3);  // assignments
  store<int>(&data[16], 0);
  data[21] = 73;  // INT
  store<int>(&data[24], 1);
  for (int i = 0; i < 3; ++i) {
    store<int>(&data[32 + 8 * i], i);
    // The location word has the site in its top byte, here site 1 with volumes 1 to 3.
    store<int>(&data[36 + 8 * i], (1 << 24) | (i + 1));
  }
  PartBuffer buffer(64);
  buffer.setData(data.data(), static_cast<unsigned>(data.size()), 1);
  PartitionInformationPart part(buffer.raw());
  PartitionMethodEnum method;
  int ranges, parameters, assignments;
  ASSERT_TRUE(part.getHeader(method, ranges, parameters, assignments));
  EXPECT_EQ(method, PartitionMethodEnum::Hash);
  EXPECT_EQ(part.entriesOffset(), 32u);
  std::uint64_t at = part.entriesOffset();
  for (int i = 0; i < assignments; ++i) {
    // Entries can differ in length, so the walk advances by each computed size; a size of 0 would
    // leave it standing still.
    const std::uint64_t size = part.assignmentEntrySize(at);
    ASSERT_EQ(size, 8u);
    at += size;
  }
  EXPECT_EQ(at, 56u);
  PartitionParameterInfo info;
  ASSERT_TRUE(part.getParameter(0, info));
  EXPECT_EQ(info.columnType, 73);
  EXPECT_FALSE(part.getParameter(2, info));
}

TEST(PartitionInfo, CountedVolumeListsAndRangeEntrySizes) {
  std::vector<unsigned char> data(16 + 24 + 16, 0);
  store<int>(&data[4], 1);
  store<int>(&data[12], 1);
  store<int>(&data[16], 7);
  // The high bit marks the low bits as a count of volume words that follow, in place of a single
  // location.
  store<int>(&data[20], int(0x80000003u));  // three counted volumes: 8 + 12 -> 24
  PartBuffer buffer(64);
  buffer.setData(data.data(), 40, 1);
  PartitionInformationPart part(buffer.raw());
  // With no parameters declared, the entries start right behind the 16-byte header.
  EXPECT_EQ(part.assignmentEntrySize(16), 24u);
  store<int>(&data[20], int(0x80000002u));
  buffer.setData(data.data(), 40, 1);
  // Two volumes need 8 + 8 = 16 bytes, already a multiple of 8, so no padding is added.
  EXPECT_EQ(part.assignmentEntrySize(16), 16u);

  // A single volume, flag 1, two 2-byte bounds: 4 + 1 + 3 + 3 = 11, padded to 16.
  unsigned char range[16] = {0x05, 0, 0, 0x02, 1, 2, 'a', 'b', 2, 'y', 'z'};
  EXPECT_EQ(PartitionRangeInfo(range, sizeof range).size(), 16u);
  EXPECT_EQ(PartitionRangeInfo(range, 10).size(), 0u);  // second bound cut off

  // Prefixes without bytes behind them: NULL (255, 247 with 0xFFFFFFFF) and the empty values 248 to 254.
  const struct {
    std::vector<unsigned char> fields;
    std::uint64_t size;
  } prefixes[] = {
      {{255, 255}, 8},
      {{248, 254}, 8},
      {{251, 3, 'a', 'b', 'c'}, 16},
      {{247, 0xFF, 0xFF, 0xFF, 0xFF, 255}, 16},
      {{247, 0xFE, 0xFF, 0xFF, 0xFF, 255}, 0},  // a length that would wrap in 32 bits
      {{247, 0xFB, 0xFF, 0xFF, 0xFF, 255}, 0},
  };
  for (const auto& k : prefixes) {
    // Five bytes of location and flag precede the two bounds: {255, 255} makes 7, padded to 8, and
    // {251, 3, 'a', 'b', 'c'} makes 10, padded to 16.
    std::vector<unsigned char> entry = {0x05, 0, 0, 0x02, 0};
    entry.insert(entry.end(), k.fields.begin(), k.fields.end());
    // The zero bytes supply the padding that the computed size includes.
    entry.resize(16, 0);
    EXPECT_EQ(PartitionRangeInfo(entry.data(), entry.size()).size(), k.size) << int(k.fields[0]);
  }
}

}  // namespace
