#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/PacketTestSupport.hpp"

namespace {

using namespace Communication::Protocol;
using VELQOR::TransactionFlagsReader;

// A reader that remembers the last part must see any byte that changed since,
// wherever it lies, for parts of every length it remembers.
TEST(TransactionFlagsReader, AnyByteChangedSinceTheLastPartTakesEffect) {
  for (unsigned records = 1; records <= 17; ++records) {
    SCOPED_TRACE(records);
    // BOOLEAN (28) records for keys 0, 1, 2, ... (7 and above are not flags).
    std::vector<unsigned char> data;
    for (unsigned r = 0; r < records; ++r) {
      data.insert(data.end(), {static_cast<unsigned char>(r % 9), 28, static_cast<unsigned char>(r % 2)});
    }
    for (std::size_t changed = 0; changed < data.size(); ++changed) {
      SCOPED_TRACE(changed);
      test_support::PartBuffer buffer(64);
      buffer.setData(data.data(), static_cast<unsigned>(data.size()), int(records));
      TransactionFlagPart part(buffer.raw());
      TransactionFlagsReader reader;
      (void)reader.read(part);
      // The value byte flipped, the key moved to another flag, or the type made unknown.
      buffer.data()[changed] = changed % 3 == 1 ? 9 : static_cast<unsigned char>(buffer.data()[changed] ^ 1);
      const TransactionFlagsReader::Flags again = reader.read(part);
      TransactionFlagsReader fresh;
      const TransactionFlagsReader::Flags expected = fresh.read(part);
      EXPECT_EQ(again.present, expected.present);
      EXPECT_EQ(again.set, expected.set);
    }
  }
}

}  // namespace
