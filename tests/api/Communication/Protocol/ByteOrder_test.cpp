/*
 * Checks the conversion of packets between the host's byte order and the opposite one, and the
 * validation that goes with it. swapFromNative reverses the numeric fields in place and
 * swapToNative restores them; whole golden packets go through the Packet view, single parts
 * through the static functions of Part. Because conversion writes into the caller's bytes, the
 * packet tests work on copies. The part tests pin down where conversion stops: at the argument
 * count, at the end of the data, or at kinds that are not converted.
 */
#include "common/PacketTestSupport.hpp"
#include "golden/golden_bytes.inc"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ByteOrder.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Communication::Protocol;
using detail::load;
using detail::store;
using test_support::PartBuffer;

namespace {

// Copies the constant bytes into a vector, as the packet views write to the memory they are given.
std::vector<unsigned char> golden(const unsigned char* p, std::size_t n) { return {p, p + n}; }

TEST(PacketByteOrder, RoundTripRestoresEveryByte) {
  const std::vector<unsigned char> replies[] = {
      golden(kGoldenSelectReply, sizeof kGoldenSelectReply),
      golden(kGoldenErrorReply, sizeof kGoldenErrorReply),
      golden(kGoldenConnectReply, sizeof kGoldenConnectReply),
      golden(kGoldenTwoSegmentReply, sizeof kGoldenTwoSegmentReply),
      golden(kGoldenRequestExecuteDirect, sizeof kGoldenRequestExecuteDirect),
  };
  for (const auto& original : replies) {
    std::vector<unsigned char> bytes = original;
    Packet packet(reinterpret_cast<RawPacket*>(bytes.data()));
    packet.swapFromNative();
    EXPECT_EQ(packet.getEndianness(), OtherByteOrder);
    // Without this check a swap that did nothing would pass the round trip.
    EXPECT_NE(bytes, original);
    // Header fields now read byte-reversed through the view's order.
    EXPECT_EQ(packet.getVarpartLength(), load<unsigned>(original.data() + 12));
    packet.swapToNative();
    EXPECT_EQ(packet.getEndianness(), HostByteOrder);
    EXPECT_TRUE(test_support::bytesEqual(bytes, original));
  }
}

TEST(PacketByteOrder, ConvertingValidationAcceptsASwappedReply) {
  const auto original = golden(kGoldenSelectReply, sizeof kGoldenSelectReply);
  std::vector<unsigned char> bytes = original;
  Packet(reinterpret_cast<RawPacket*>(bytes.data())).swapFromNative();
  // The view has to be told the order of its bytes; validation then converts them and switches the
  // view to host order.
  ReplyPacket reply(reinterpret_cast<RawPacket*>(bytes.data()), OtherByteOrder);
  ASSERT_TRUE(reply.changeByteOrderAndValidate(static_cast<unsigned>(bytes.size())));
  EXPECT_EQ(reply.getEndianness(), HostByteOrder);

  std::vector<unsigned char> expected = original;
  // The reply form of validation may itself change the packet, so the reference is validated too
  // instead of being compared as the untouched original.
  ASSERT_TRUE(
      ReplyPacket(reinterpret_cast<RawPacket*>(expected.data())).validate(static_cast<unsigned>(expected.size())));
  EXPECT_TRUE(test_support::bytesEqual(bytes, expected));
}

TEST(RequestValidation, StrictFormRejectsWhatTheReplyFormRepairs) {
  // A request whose last part's padding lies beyond the received bytes.
  auto bytes = golden(kGoldenRequestExecuteDirect, sizeof kGoldenRequestExecuteDirect);
  // Shows that the unedited request passes the strict form, so the refusals below come from the
  // edits.
  RequestPacket full(reinterpret_cast<RawPacket*>(bytes.data()));
  EXPECT_TRUE(full.validate(static_cast<unsigned>(bytes.size()), false));
  // Offset 12 holds the varpart length. It shrinks by the same 4 bytes as the received count, so
  // the two still agree and only the missing padding is left to object to.
  store<unsigned>(bytes.data() + 12, load<unsigned>(bytes.data() + 12) - 4);
  const unsigned received = static_cast<unsigned>(bytes.size()) - 4;
  // Copied before either validation runs, so both forms judge the same bytes.
  std::vector<unsigned char> asReply = bytes;
  EXPECT_FALSE(RequestPacket(reinterpret_cast<RawPacket*>(bytes.data())).validate(received, false));
  EXPECT_TRUE(ReplyPacket(reinterpret_cast<RawPacket*>(asReply.data())).validate(received));

  // The strict form also refuses a varpart size below the varpart length.
  auto small = golden(kGoldenRequestExecuteDirect, sizeof kGoldenRequestExecuteDirect);
  // Offset 16 holds the varpart size; the length at offset 12 and the received count stay correct.
  store<unsigned>(small.data() + 16, 8);
  EXPECT_FALSE(
      RequestPacket(reinterpret_cast<RawPacket*>(small.data())).validate(static_cast<unsigned>(small.size()), false));
}

TEST(PartByteOrder, ErrorEntriesStepByTheirSize) {
  PartBuffer buffer(64, PartKindEnum::Error);
  Part part = buffer.part();
  // Entries with texts of 5 and 9 bytes: 24 and 32 bytes long.
  unsigned char data[56] = {};
  namespace E = ErrorEntryLayout;
  // The second entry starts at 24, and the two sizes differ, so a fixed step would not work. The
  // text length must be read in host order to find the next entry: a 5 read after its swap would
  // be 83886080, far past the 56 bytes of data.
  store<int>(data + E::Code, 100);
  store<unsigned>(data + E::TextLength, 5);
  store<int>(data + 24 + E::Code, 200);
  store<unsigned>(data + 24 + E::TextLength, 9);
  buffer.setData(data, sizeof data, 2);
  const auto before = buffer.used();
  Part::swapFromNative(buffer.raw());
  EXPECT_EQ(load<int>(buffer.data() + 24 + E::Code), detail::byteSwap(200));
  EXPECT_EQ(load<unsigned>(buffer.data() + 24 + E::TextLength), detail::byteSwap(9u));
  Part::swapToNative(buffer.raw());
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), before));
}

TEST(PartByteOrder, OptionRecordsWithinCountAndData) {
  // Three INT records, argument count 2: only two values convert.
  const unsigned char data[] = {1, 3, 1, 0, 0, 0, 2, 3, 2, 0, 0, 0, 29, 3, 3, 0, 0, 0};
  PartBuffer buffer(32, PartKindEnum::ConnectOptions);
  buffer.setData(data, sizeof data, 2);
  Part::swapFromNative(buffer.raw());
  // A record is an id byte, a type byte and here a four-byte value. The first value fills bytes 2
  // to 5, so 1,0,0,0 becomes 0,0,0,1 and the 1 lands at index 5; the second lands at 11 in the
  // same way. The third keeps its 3 at index 14, the first byte of its value, because the count of
  // 2 is used up.
  EXPECT_EQ(buffer.data()[5], 1);
  EXPECT_EQ(buffer.data()[11], 2);
  EXPECT_EQ(buffer.data()[14], 3);

  // A STRING cut off by the end of the data keeps its length as it was.
  const unsigned char cut[] = {3, 29, 9, 0, 'a', 'b'};
  PartBuffer cutBuffer(32, PartKindEnum::ConnectOptions);
  cutBuffer.setData(cut, sizeof cut, 1);
  Part::swapFromNative(cutBuffer.raw());
  // The length says 9 but only two characters follow, so the bytes stay 9,0 instead of becoming
  // 0,9.
  EXPECT_EQ(cutBuffer.data()[2], 9);
  EXPECT_EQ(cutBuffer.data()[3], 0);

  unsigned char record[] = {1, 3, 1, 2, 3, 4};
  // Returns the position just after the record, which is where the next one would begin.
  EXPECT_EQ(OptionsPartSwapper::swapValueFromNative(record, record + sizeof record), record + 6);
  EXPECT_EQ(record[2], 4);
  // With the end one byte early the six-byte record does not fit, and null reports that.
  EXPECT_EQ(OptionsPartSwapper::swapValueToNative(record, record + 5), nullptr);
}

TEST(PartByteOrder, KindsLeftAsTheyAre) {
  // The same bytes go into two kinds of part, so the kind alone decides: SessionVariable keeps the
  // two-byte lengths 1,0 while ClientInfo turns them into 0,1.
  const unsigned char pair[] = {246, 1, 0, 'k', 246, 1, 0, 'v'};
  PartBuffer sessionVariable(16, PartKindEnum::SessionVariable);
  sessionVariable.setData(pair, sizeof pair, 1);
  Part::swapFromNative(sessionVariable.raw());
  EXPECT_TRUE(test_support::bytesEqual(sessionVariable.used(), pair));

  PartBuffer clientInfo(16, PartKindEnum::ClientInfo);
  clientInfo.setData(pair, sizeof pair, 1);
  Part::swapFromNative(clientInfo.raw());
  const unsigned char swapped[] = {246, 0, 1, 'k', 246, 0, 1, 'v'};
  EXPECT_TRUE(test_support::bytesEqual(clientInfo.used(), swapped));

  const unsigned char shortId[] = {3, 'x', 'y', 'z'};
  PartBuffer transaction(8, PartKindEnum::TransactionId);
  transaction.setData(shortId, sizeof shortId, 0);
  Part::swapFromNative(transaction.raw());
  EXPECT_TRUE(test_support::bytesEqual(transaction.used(), shortId));
}

TEST(PartByteOrder, ReadLobRequestEntriesAllConvert) {
  namespace L = ReadLobRequestLayout;
  unsigned char data[3 * L::Size] = {};
  for (int i = 0; i < 3; ++i) {
    // Each entry gets its own values, offsets 1, 2, 3 and lengths 10, 20, 30, so a skipped or
    // misplaced entry is noticed.
    store<long long>(data + L::Size * i + L::Offset, i + 1);
    store<unsigned>(data + L::Size * i + L::Length, 10u * (i + 1));
  }
  PartBuffer buffer(72, PartKindEnum::ReadLobRequest);
  buffer.setData(data, sizeof data, 3);
  Part::swapFromNative(buffer.raw());
  for (int i = 0; i < 3; ++i) {
    // The explicit type matters: i + 1 is an int, and without it a four-byte swap would be
    // compared with an eight-byte field.
    EXPECT_EQ(load<long long>(buffer.data() + L::Size * i + L::Offset), detail::byteSwap<long long>(i + 1)) << i;
    EXPECT_EQ(load<unsigned>(buffer.data() + L::Size * i + L::Length), detail::byteSwap(10u * (i + 1))) << i;
  }
}

}  // namespace
