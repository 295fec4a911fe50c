/*
 * Drives the stream, internal-table marker and structure translators directly, with plain callback
 * functions and in-memory parts in place of an application and a server. A descriptor ties two
 * callbacks to a table description. The description is translated first, which also yields the
 * aligned row size, and later requests move rows between a STREAM DATA part and the callbacks. A
 * shared script object tells the callbacks what to answer and records what they were given, so it
 * has to be reset before each use. Errors collect in the recording item and are compared by code
 * or text.
 */
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "TranslatorTestSupport.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::RawPart;
using Communication::Protocol::StreamDataPart;

// A table description: row size, column count and table id at their offsets, the rest numbered bytes.
std::vector<unsigned char> tableDescription(std::uint16_t rowSize, std::uint16_t columns, std::int32_t tableId) {
  // The size is 20 fixed bytes plus 8 for each column, so 3 columns give 44 bytes and 29 give 252.
  // Each byte starts as its own index modulo 256, which makes a shifted or shortened copy visible
  // in the hex comparison.
  std::vector<unsigned char> bytes(20 + 8 * std::size_t(columns));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  std::memcpy(bytes.data() + 8, &rowSize, 2);
  std::memcpy(bytes.data() + 10, &columns, 2);
  std::memcpy(bytes.data() + 16, &tableId, 4);
  return bytes;
}

// What the callbacks answer and what they were given.
struct Callbacks {
  // The first three fields are the answers and are filled by position in the tests, so their order
  // matters. The given fields start at -1 or null, values that tell a callback that was not called
  // from one that was handed 0.
  std::int32_t status = 0;
  std::int32_t written = 0;
  std::int32_t rows = 0;
  std::int32_t givenSize = -1;
  std::int32_t givenRows = -1;
  const void* givenMask = nullptr;
  const void* givenData = nullptr;
  std::int32_t givenLength = -1;
  int calls = 0;
};
// The callbacks are plain functions and ignore their first argument, so they reach this state at
// namespace scope. It outlives a single test.
Callbacks script;

// On entry `*rows` holds the number of rows asked for, on return the number delivered. `*written`
// must arrive as 0; otherwise the result is -99, a status no case expects, and the test fails.
std::int32_t readRows(void*, void* buffer, std::int32_t size, std::int32_t* written, std::int32_t* rows, void* mask) {
  ++script.calls;
  script.givenSize = size;
  script.givenRows = *rows;
  script.givenMask = mask;
  if (*written != 0) return -99;
  // The fill stops at the smaller of the room and the scripted count. The overflow case can
  // therefore claim 101 bytes for a room of 100 without touching memory past the buffer.
  std::memset(buffer, 0x5A, std::size_t(std::min(size, script.written)));
  *written = script.written;
  *rows = script.rows;
  return script.status;
}

// Keeps the data pointer itself rather than a copy of the bytes, so a test can check that the rows
// were handed over in place.
std::int32_t writeRows(void*, void* data, std::int32_t rows, std::int32_t length, void* mask) {
  ++script.calls;
  script.givenData = data;
  script.givenRows = rows;
  script.givenLength = length;
  script.givenMask = mask;
  return script.status;
}

// An empty STREAM DATA part with `room` bytes of data.
class StreamBuffer {
  // Has to be declared before `part`, because members are initialized in declaration order and
  // `part` takes the address of this storage.
  std::vector<unsigned char> m_raw;

 public:
  explicit StreamBuffer(std::size_t room) : m_raw(16 + room, 0) {
    // The size passed includes the 16 header bytes: a room of 128 makes a part of 144 bytes.
    part.Init(PartKindEnum::StreamData, 0, unsigned(m_raw.size()));
  }
  StreamDataPart part{reinterpret_cast<RawPart*>(m_raw.data())};
};

// The members build on one another in declaration order: the descriptor points into the table, the
// binding at the descriptor, and the translator uses the item. Assigning a new table may move its
// storage, so `descriptor.streamParameter` has to be set again afterwards.
struct StreamFixture : ::testing::Test {
  void SetUp() override { script = Callbacks{}; }
  std::vector<unsigned char> table = tableDescription(10, 3, 7);
  TARQStreamDescriptor descriptor{readRows, writeRows, table.data()};
  Parameter binding{VELQOR_HOSTTYPE_TARQ_STREAM, &descriptor, nullptr, 0, nullptr, false};
  RecordingItem item;
  // The 4 is the number that appears in the expected error texts; 48 is hex 30, the first byte of
  // each expected prefix.
  TARQStreamTranslator translator{4, 4, parameter(48), item};
  TARQStreamHandle handle;
};

TEST_F(StreamFixture, TableDescriptionAndAlignedRowSize) {
  // The prefix is the type code and the length of the description. 44 bytes give 2c and 20 give
  // 14, while 252 gives f6 followed by a two-byte length, low byte first. The aligned size is more
  // than the row size rounded up to 8: a row of 16 is expected to become 24.
  const struct {
    std::uint16_t rowSize, columns;
    const char* prefix;
    std::uint32_t aligned;
  } cases[] = {{10, 3, "302c", 16}, {16, 29, "30f6fc00", 24}, {7, 0, "3014", 8}};
  for (const auto& c : cases) {
    table = tableDescription(c.rowSize, c.columns, 9);
    descriptor.streamParameter = table.data();
    PartBuffer buffer;
    ASSERT_EQ(translator.translateTARQStreamInput(buffer.part, item, &descriptor, nullptr, 0), VELQOR_OK);
    EXPECT_EQ(buffer.hex(), c.prefix + toHex(table));
    EXPECT_EQ(translator.getAlignedStreamRowSize(), c.aligned);
  }
  // A full part asks for the next packet, without error; the row size is taken all the same.
  table = tableDescription(40, 3, 9);
  descriptor.streamParameter = table.data();
  // The description is 44 bytes and takes 46 with its type code and length, so it cannot fit. The
  // row offset of 0 shows that no partial value stays behind.
  PartBuffer small(20);
  EXPECT_EQ(translator.translateTARQStreamInput(small.part, item, &descriptor, nullptr, 0), VELQOR_BUFFER_FULL);
  EXPECT_EQ(small.part.getRowOffset(), 0u);
  EXPECT_EQ(translator.getAlignedStreamRowSize(), 48u);
  EXPECT_TRUE(item.errors.empty());
}

TEST_F(StreamFixture, StreamInputRefusals) {
  PartBuffer buffer;
  // This first call sets the row size to 16, from 10-byte rows and 3 columns. The 8 expected at
  // the end therefore shows a change and not a starting value.
  ASSERT_EQ(translator.translateTARQStreamInput(buffer.part, item, &descriptor, nullptr, 0), VELQOR_OK);
  const TARQStreamDescriptor noTable{readRows, writeRows, nullptr};
  const TARQStreamDescriptor noCallback{nullptr, nullptr, table.data()};
  const struct {
    const TARQStreamDescriptor* descriptor;
    ErrorCode code;
    const char* text;
  } cases[] = {
      {&noTable, ERR_STREAM_PARAMETER_NULL,
       "Invalid use of null pointer in stream parameter field of stream descriptor for parameter/column (4)"},
      {&noCallback, ERR_STREAM_NO_CALLBACK, "No callback function supplied for stream parameter 4."},
      {nullptr, ERR_STREAM_HANDLE_NULL, "Invalid use of null pointer for stream handle in parameter (4)"},
  };
  for (const auto& c : cases) {
    item.errors.clear();
    PartBuffer refused;
    // The case table holds pointers to const because two of its descriptors are const, while the
    // call takes a non-const pointer.
    EXPECT_EQ(translator.translateTARQStreamInput(refused.part, item, const_cast<TARQStreamDescriptor*>(c.descriptor),
                                                  nullptr, 0),
              VELQOR_NOT_OK);
    EXPECT_EQ(item.only().code, c.code);
    EXPECT_EQ(item.only().text, c.text);
    EXPECT_EQ(refused.part.getRowOffset(), 0u);
  }
  // Only the null handle forgets the row size.
  EXPECT_EQ(translator.getAlignedStreamRowSize(), 8u);
}

// The callback's row count goes to the short count up to 32766. Above that the short count becomes
// -1 and the big count carries the number, as with 40000. Status 100 still counts as success and
// sets attribute 0x01.
TEST_F(StreamFixture, InputRequestFillsTheStreamDataPart) {
  const struct {
    std::int32_t status, written, rows;
    unsigned long reserved;
    VELQOR_Retcode rc;
    short shortCount;
    int bigCount;
    unsigned char attributes;
  } cases[] = {
      {0, 100, 3, 28, VELQOR_OK, 3, 0, 0x00},         // exactly the room left beside the reserve
      {100, 40, 5, 0, VELQOR_OK, 5, 0, 0x01},         // no more data: last packet
      {0, 64, 40000, 0, VELQOR_OK, -1, 40000, 0x00},  // beyond 32766 rows: the big count
      {0, 0, 32766, 0, VELQOR_OK, 32766, 0, 0x00},
  };
  for (const auto& c : cases) {
    script = Callbacks{c.status, c.written, c.rows};
    StreamBuffer buffer(128);
    // Differs from every scripted row count, so the check on `givenRows` proves that the request
    // reached the callback and not the answer of an earlier round.
    handle.requestedRows = 12;
    EXPECT_EQ(translator.putTARQStream(buffer.part, binding, item, handle, c.reserved), c.rc);
    EXPECT_EQ(script.givenSize, std::int32_t(128 - c.reserved));
    EXPECT_EQ(script.givenRows, 12);
    EXPECT_EQ(script.givenMask, nullptr);
    EXPECT_EQ(buffer.part.getBufferLength(), c.written);
    EXPECT_EQ(buffer.part.getShortArgumentCount(), c.shortCount);
    EXPECT_EQ(buffer.part.getBigArgumentCount(), c.bigCount);
    EXPECT_EQ(buffer.part.getAttributes(), c.attributes);
  }
  EXPECT_TRUE(item.errors.empty());
}

TEST_F(StreamFixture, InputRequestFailures) {
  // One byte beyond the room given names the table, the room and the bytes written.
  script = Callbacks{0, 101, 1};
  StreamBuffer overflow(128);
  // The room is 128 - 28 = 100 bytes. The table id 7 in the message comes from bytes 16 to 19 of
  // the table description. After the refusal the part's length stays 0, so the oversized count is
  // not taken over.
  EXPECT_EQ(translator.putTARQStream(overflow.part, binding, item, handle, 28), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Input stream callback buffer overflow for table id 7, allowed 100, written 101 bytes.");
  EXPECT_EQ(overflow.part.getBufferLength(), 0);

  item.errors.clear();
  // The callback fills 10 bytes and reports 1 row, but its negative status wins: neither number
  // reaches the part.
  script = Callbacks{-2, 10, 1};
  StreamBuffer failed(128);
  EXPECT_EQ(translator.putTARQStream(failed.part, binding, item, handle, 0), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Stream parameter (4), error (-2) in read procedure");
  EXPECT_EQ(failed.part.getBufferLength(), 0);
  EXPECT_EQ(failed.part.getShortArgumentCount(), 0);

  // A reserve above the free room gives the callback no room, never a negative size.
  item.errors.clear();
  script = Callbacks{0, 0, 0};
  StreamBuffer tight(16);
  // Plain subtraction would give 16 - 40 = -24. `givenSize` starts at -1, so the 0 checked next
  // also proves that the callback was still called.
  EXPECT_EQ(translator.putTARQStream(tight.part, binding, item, handle, 40), VELQOR_OK);
  EXPECT_EQ(script.givenSize, 0);

  item.errors.clear();
  // `writeProc` stays set, so the refusal depends on the callback for the direction in use and not
  // on the descriptor having one at all.
  descriptor.readProc = nullptr;
  EXPECT_EQ(translator.putTARQStream(tight.part, binding, item, handle, 0), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Stream parameter (4) is not an input parameter (callback missing)");
}

TEST_F(StreamFixture, MaskAndBindingByAddress) {
  // Bound by address, the binding points at a pointer to the descriptor, one level more than in
  // the fixture's own binding.
  TARQStreamDescriptor* slot = &descriptor;
  Parameter byAddress{VELQOR_HOSTTYPE_TARQ_STREAM, &slot, nullptr, 0, nullptr, false};
  byAddress.setBoundByAddress(true, false);
  // A mask length above 0 makes the callback receive the handle's own mask array. The earlier
  // requests leave the handle's mask unset and expect a null pointer.
  handle.maskLength = 2;
  handle.mask[0] = 0xF0;
  StreamBuffer buffer(64);
  script = Callbacks{0, 8, 1};
  EXPECT_EQ(translator.putTARQStream(buffer.part, byAddress, item, handle, 0), VELQOR_OK);
  EXPECT_EQ(script.givenMask, handle.mask);
  EXPECT_EQ(script.calls, 1);
}

// The row count comes from the short count, or from the big count when the short one is -1. A
// count of -2 is passed on unchanged, and 0 skips the callback and reports 100. Any callback
// status other than 0 in these cases makes the call fail, yet it is still returned in `status`.
TEST_F(StreamFixture, OutputRequestHandsRowsToTheApplication) {
  const struct {
    short shortCount;
    int bigCount;
    std::int32_t callbackStatus;
    VELQOR_Retcode rc;
    int calls;
    int status;
    std::int32_t rowsGiven;
  } cases[] = {
      {3, 0, 0, VELQOR_OK, 1, 0, 3},           // rows handed as they are
      {-1, 50000, 0, VELQOR_OK, 1, 0, 50000},  // the big count
      {-2, 0, 0, VELQOR_OK, 1, 0, -2},         // reset goes to the application
      {0, 0, 0, VELQOR_OK, 0, 100, -1},        // nothing to hand: no call, no more data
      {2, 0, 100, VELQOR_NOT_OK, 1, 100, 2},   // the application may not end the stream
      {2, 0, -2, VELQOR_NOT_OK, 1, -2, 2},
  };
  for (const auto& c : cases) {
    item.errors.clear();
    script = Callbacks{c.callbackStatus};
    StreamBuffer buffer(64);
    buffer.part.setArgumentCountFields(c.shortCount, c.bigCount);
    buffer.part.setLength(24);
    // 77 is expected in no case, so every round proves that `status` was written, also when the
    // callback is skipped.
    int status = 77;
    EXPECT_EQ(translator.getTARQStream(buffer.part, binding, item, handle, status), c.rc);
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(script.givenRows, c.rowsGiven);
    if (c.calls != 0) {
      // The callback gets the address inside the part and the part's length of 24, with no copy in
      // between.
      EXPECT_EQ(script.givenData, buffer.part.getReadData());
      EXPECT_EQ(script.givenLength, 24);
    }
    if (c.rc == VELQOR_NOT_OK) {
      EXPECT_EQ(item.only().text, "Stream parameter (4), error in write procedure");
    }
  }
  item.errors.clear();
  // No rows were set on this part, and the missing callback is refused all the same.
  descriptor.writeProc = nullptr;
  StreamBuffer buffer(8);
  int status = 0;
  EXPECT_EQ(translator.getTARQStream(buffer.part, binding, item, handle, status), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Stream parameter (4) is not an output parameter (callback missing)");
}

TEST_F(StreamFixture, OtherTranslatorsRefuseStreamRequests) {
  // A translator of the base class refuses both directions before any callback runs, although the
  // binding is a complete stream binding. Its aligned row size is 0.
  Translator plain(2, 2, parameter(3), item);
  StreamBuffer buffer(64);
  int status = 0;
  EXPECT_EQ(plain.putTARQStream(buffer.part, binding, item, handle, 0), VELQOR_NOT_OK);
  EXPECT_EQ(plain.getTARQStream(buffer.part, binding, item, handle, status), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 2u);
  EXPECT_EQ(item.errors[0].code, ERR_CONVERSION_NOT_SUPPORTED);
  EXPECT_EQ(script.calls, 0);
  EXPECT_EQ(buffer.part.getBufferLength(), 0);
  EXPECT_EQ(plain.getAlignedStreamRowSize(), 0u);
}

TEST(TarqItabInput, OneMarkerByte) {
  RecordingItem item;
  int record = 0;
  Parameter binding{VELQOR_HOSTTYPE_TARQ_ITAB, &record, nullptr, 0, nullptr, false};
  Translator t(1, 1, parameter(77), item);
  PartBuffer buffer;
  ASSERT_EQ(t.translateInput(buffer.part, binding, item, 0, 0, 0, false), VELQOR_OK);
  // Hex 4d is the type code 77 itself. Nothing of the bound record follows it.
  EXPECT_EQ(buffer.hex(), "4d");
  // A value still open in the row is a conversion failure, a full part a request for the next packet.
  ASSERT_EQ(buffer.part.addParameter(static_cast<unsigned char>(13), 4, false), Translator::Part::Opened);
  EXPECT_EQ(t.translateTarqItabInput(buffer.part, binding, item), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_CONVERSION_FAILED);
  PartBuffer full(0);
  EXPECT_EQ(t.translateTarqItabInput(full.part, binding, item), VELQOR_BUFFER_FULL);
  EXPECT_EQ(full.part.getPendingHeaderLength(), 0u);
}

TEST(TARQStructTranslator, UCS2BuffersTravelAsTheirBytes) {
  RecordingItem item;
  TARQStructTranslator t(1, 1, parameter(49), item);
  // Read as little endian the last two bytes are a blank, and the first pair is an A in big
  // endian. Swapping, converting or cutting blanks would change the result in at least one of the
  // two orders.
  const unsigned char structure[] = {0x00, 0x41, 0xFF, 0x20, 0x20, 0x00};
  std::int64_t length = sizeof structure;
  PartBuffer binary, big, little;
  ASSERT_EQ(t.translateBinaryInput(binary.part, item, structure, &length, 0), VELQOR_OK);
  ASSERT_EQ(t.translateUCS2BEInput(big.part, item, structure, &length, 0, true), VELQOR_OK);
  ASSERT_EQ(t.translateUCS2LEInput(little.part, item, structure, &length, 0, true), VELQOR_OK);
  EXPECT_EQ(big.hex(), binary.hex());
  EXPECT_EQ(little.hex(), binary.hex());
  // The first four hex digits are the type code and the length, one byte each; the six bytes of
  // the structure follow unchanged.
  EXPECT_EQ(binary.hex().substr(4), "0041ff202000");
  EXPECT_TRUE(item.errors.empty());
}

TEST(TARQTranslatorFactory, StreamAndStructureClasses) {
  RecordingItem item;
  const struct {
    unsigned char code;
    bool stream, structure;
  } cases[] = {{48, true, false}, {49, false, true}, {13, false, false}};
  for (const auto& c : cases) {
    Translator* t = Translator::create(1, 1, parameter(c.code), item);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dynamic_cast<TARQStreamTranslator*>(t) != nullptr, c.stream);
    EXPECT_EQ(dynamic_cast<TARQStructTranslator*>(t) != nullptr, c.structure);
    // The translator goes back through the allocator of the same item it was created with.
    Translator::release(t, item.getTranslatorAllocator());
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
