/*
 * Checks how parameter and result-set descriptions are laid out and read back. Fixed-size
 * descriptors come first, 16 bytes per parameter or 24 per column, and the names follow in a block
 * of their own, each as one length byte and its characters. Descriptors refer to names by offset
 * into that block, so the argument count must be set before the first add: it decides where the
 * block begins. Readers are further views on the same buffer, and shortening the part's length
 * imitates data that was cut off.
 */
#include "common/PacketTestSupport.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Communication::Protocol;
using detail::load;
using test_support::PartBuffer;

namespace {

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Makes an absent name, which getName() reports as null, comparable as text.
std::string nameAt(const MetadataPartBase& part, unsigned offset) {
  unsigned length = 0;
  const unsigned char* p = part.getName(offset, length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : "<none>";
}

TEST(ParameterMetadata, ThreeDescriptorsWithNames) {
  PartBuffer buffer(128, PartKindEnum::ParameterMetadata);
  buffer.part().setArgumentCount(3);
  ParameterMetadataPart part(buffer.raw());
  ASSERT_EQ(part.addParameterMetaData(1, DataTypeCodeEnum::Int, 1, 0, 10, u("a"), 1, 0, 0, 0, nullptr), PI_OK);
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::VarChar1, 2, 3, 20, u("bc"), 2, 7, 9, 0, nullptr), PI_OK);
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Double, 1, 0, 8, nullptr, 0, 0, 0, 0, nullptr), PI_OK);
  // Three descriptors of 16 bytes, then "a" in 2 bytes and "bc" in 3. The unnamed parameter adds
  // nothing to the name block.
  EXPECT_EQ(part.getBufferLength(), 48 + 2 + 3);

  // Descriptor bytes from the layout table: options 1 << 1, type 3, mode 1, 0,
  // name offset 0, length 10, fraction 0, attributes 0.
  const unsigned char first[] = {0x02, 0x03, 0x01, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(test_support::bytesEqual(std::vector<unsigned char>(buffer.data(), buffer.data() + 16), first));
  ParameterMetadataPart reader(buffer.raw());
  ParameterMetaData d;
  ASSERT_TRUE(reader.getDescriptor(1, d));
  // The name before it takes offsets 0 and 1 (length byte and "a"), so "bc" starts at 2.
  EXPECT_EQ(d.nameOffset, 2u);
  EXPECT_EQ(d.fraction, 3);
  EXPECT_EQ(d.attribute12, 7);
  EXPECT_EQ(nameAt(reader, d.nameOffset), "bc");
  ASSERT_TRUE(reader.getDescriptor(2, d));
  EXPECT_EQ(d.nameOffset, NoName);
  EXPECT_FALSE(reader.getDescriptor(3, d));
  // All descriptors written: a fourth has no place.
  EXPECT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, nullptr, 0, 0, 0, 0, nullptr), PI_NOT_OK);
}

TEST(ParameterMetadata, ExtendedFormAndInitialScan) {
  PartBuffer buffer(128);
  buffer.part().setArgumentCount(3);
  ParameterMetadataPart part(buffer.raw(), true);
  // The number of flagged parameters has to be known before the first add. The first name is
  // written before the flagged parameter arrives, yet must already land behind its extension.
  part.setFlaggedCount(1);
  unsigned char extension[16];
  for (int i = 0; i < 16; ++i) {
    extension[i] = static_cast<unsigned char>(0xA0 + i);
  }
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, u("a"), 1, 0, 0, 0, nullptr), PI_OK);
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, u("bc"), 2, 0, 0, 1, extension), PI_OK);
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, nullptr, 0, 0, 0, 0, nullptr), PI_OK);
  // 48 bytes of descriptors, 3 flag bytes and one 16-byte extension.
  EXPECT_EQ(part.namesBlockStart(), 67u);
  EXPECT_EQ(part.getBufferLength(), 67 + 2 + 3);
  EXPECT_EQ(buffer.data()[67], 1);
  EXPECT_EQ(buffer.data()[68], 'a');

  ParameterMetadataPart reader(buffer.raw(), true);
  reader.initialScan();
  EXPECT_EQ(reader.getFlaggedCount(), 1);
  // The flag area's own size: 3 flags + 16 extension bytes.
  EXPECT_EQ(reader.getFlagAreaOffset(), 19u);
  unsigned char flag;
  const unsigned char* ext;
  ASSERT_TRUE(reader.getFlag(1, flag, ext));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext[15], 0xAF);
  ParameterMetaData d;
  ASSERT_TRUE(reader.getDescriptor(1, d));
  EXPECT_EQ(nameAt(reader, d.nameOffset), "bc");

  // Data ending inside the flag area: the scan stops with what it saw.
  Part(buffer.raw()).setLength(48 + 2);
  ParameterMetadataPart cut(buffer.raw(), true);
  cut.initialScan();
  EXPECT_EQ(cut.getFlaggedCount(), 1);
}

TEST(ParameterMetadata, LongNameIsCutTo255AndNamesAreBounded) {
  PartBuffer buffer(512);
  buffer.part().setArgumentCount(1);
  ParameterMetadataPart part(buffer.raw());
  std::string name(300, 'n');
  ASSERT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, u(name.c_str()), 300, 0, 0, 0, nullptr),
            PI_OK);
  EXPECT_EQ(buffer.data()[16], 255);
  // 16 for the descriptor, 1 for the length byte and 255 characters, the most that one byte can
  // count.
  EXPECT_EQ(part.getBufferLength(), 16 + 256);
  EXPECT_EQ(nameAt(part, 0).size(), 255u);

  // A name whose length byte runs past the data reads as absent.
  Part(buffer.raw()).setLength(16 + 100);
  EXPECT_EQ(nameAt(ParameterMetadataPart(buffer.raw()), 0), "<none>");
  EXPECT_EQ(nameAt(ParameterMetadataPart(buffer.raw()), 5000), "<none>");
}

TEST(ParameterMetadata, NoRoomForDescriptors) {
  // One byte short of three descriptors. The first add already fails, although its own 16 bytes
  // would fit, because room for all descriptors is needed at once.
  PartBuffer buffer(47);
  buffer.part().setArgumentCount(3);
  ParameterMetadataPart part(buffer.raw());
  EXPECT_EQ(part.addParameterMetaData(0, DataTypeCodeEnum::Int, 1, 0, 4, nullptr, 0, 0, 0, 0, nullptr), PI_BUFFER_FULL);
  EXPECT_EQ(part.getBufferLength(), 0);
}

// A repeated name reuses the offset of an earlier copy. "T" goes to 0 and "S" to 2; the second
// column writes "T" again at 4 and shares "S"; the third shares both.
TEST(ResultSetMetadata, NamesAreSharedWithTheMostRecentCopy) {
  PartBuffer buffer(256, PartKindEnum::ResultSetMetadata);
  buffer.part().setArgumentCount(3);
  ResultSetMetaDataPart part(buffer.raw());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(part.addOutputColumnMetaData(0, DataTypeCodeEnum::Int, 0, 4, u("T"), 1, u("S"), 1, nullptr, 0, nullptr, 0,
                                           0, 0, nullptr),
              PI_OK);
  }
  ResultSetMetaData d[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(part.getDescriptor(i, d[i]));
  }
  EXPECT_EQ(d[0].tableNameOffset, 0u);
  EXPECT_EQ(d[0].schemaNameOffset, 2u);
  EXPECT_EQ(d[1].tableNameOffset, 4u);  // offset 0 is never shared
  EXPECT_EQ(d[1].schemaNameOffset, 2u);
  EXPECT_EQ(d[2].tableNameOffset, 4u);
  EXPECT_EQ(d[2].columnNameOffset, NoName);
  // Three 24-byte descriptors and three stored names of 2 bytes each.
  EXPECT_EQ(part.getBufferLength(), 72 + 6);
}

TEST(ResultSetMetadata, LabelEqualToColumnNameCostsNothing) {
  PartBuffer buffer(256);
  buffer.part().setArgumentCount(1);
  ResultSetMetaDataPart part(buffer.raw());
  ASSERT_EQ(part.addOutputColumnMetaData(0, DataTypeCodeEnum::Int, 0, 4, u("TAB"), 3, u("SCH"), 3, u("COL"), 3,
                                         u("COL"), 3, 0, 0, nullptr),
            PI_OK);
  ResultSetMetaData d;
  ASSERT_TRUE(part.getDescriptor(0, d));
  EXPECT_EQ(d.columnNameOffset, 8u);
  EXPECT_EQ(d.columnLabelOffset, 8u);
  // "TAB", "SCH" and "COL" take 4 bytes each, at 0, 4 and 8. The label adds no fourth copy.
  EXPECT_EQ(part.getBufferLength(), 24 + 12);
  EXPECT_EQ(nameAt(part, d.columnLabelOffset), "COL");
  EXPECT_EQ(nameAt(part, d.schemaNameOffset), "SCH");
}

}  // namespace
