// The LOB writer into real part buffers: the descriptor in the row, data
// behind the rows up to the room, the rest in WRITELOB entries, character
// data as whole CESU-8 characters, NULL values, data at execute and the
// host's locator assignment.

#include "Interfaces/VELQOR/Lob/WriteLOB.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTestSupport.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOBHost.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace VELQOR::Conversion {
namespace {

using Communication::Protocol::detail::load;
using testing::PartBuffer;
using testing::RecordingItem;

// The ten bytes a LOB value takes in its row: type code at byte 0, options at byte 1, then a
// four-byte length and a four-byte position. The buffer sizes below count on these ten bytes, as
// in 10 + room.
struct Descriptor {
  unsigned char typeCode, options;
  std::int32_t length, position;
};

Descriptor descriptorAt(const unsigned char* data) {
  return {data[0], data[1], load<std::int32_t>(data + 2), load<std::int32_t>(data + 6)};
}

// A WRITELOB REQUEST part over a buffer of the given room.
struct WritePart {
  // The 16 extra bytes hold the part's own header, so the room given is what remains for entries.
  // Filling with zeros matters too: a part that took no entry reads back as an entry of length 0.
  explicit WritePart(std::size_t room) : raw(16 + room, 0) {
    part.Init(Communication::Protocol::PartKindEnum::WriteLobRequest, 0, unsigned(raw.size()));
  }
  // Must stay declared ahead of the part, whose initializer takes the address of these bytes;
  // members are initialized in declaration order.
  std::vector<unsigned char> raw;
  Communication::Protocol::Part part{reinterpret_cast<Communication::Protocol::RawPart*>(raw.data())};
};

// Each case runs the execute path in its fixed order: write the descriptor, commit the row, then
// let transferStream add the data and fill in the descriptor's options, length and position.
TEST(WriteLOB, DescriptorAndDataBehindTheRows) {
  struct Case {
    const char* name;
    VELQOR_HostType hostType;
    // Given as a string with an explicit length where the value holds zero bytes, as UCS-2 text
    // does; a plain literal would stop at the first one.
    std::string data;
    // Only whole multiples of 8 are used for data: 45 carries 40 bytes and 7 carries none. With 15
    // just 8 count, so after the seven letters the six-byte character has to wait, although 7 + 6
    // = 13 would be within 15.
    std::size_t room;  // after the descriptor
    bool closeAtEnd;
    VELQOR_Retcode result;
    // 2 says that data is included and 4 that it is the last, so 6 is a whole value, 2 a value
    // with more to come and 0 a descriptor without data. An empty value closed at the end still
    // gets 6, with length 0.
    unsigned char options;
    std::string carried;  // bytes behind the row
  } cases[] = {
      {"binary fits", VELQOR_HOSTTYPE_BINARY, "hello", 64, true, VELQOR_OK, 6, "hello"},
      {"binary fits, more to come", VELQOR_HOSTTYPE_BINARY, "hello", 64, false, VELQOR_OK, 2, "hello"},
      {"binary cut at the room (multiple of 8)", VELQOR_HOSTTYPE_BINARY, std::string(100, 'b'), 45, true,
       VELQOR_DATA_TRUNC, 2, std::string(40, 'b')},
      {"binary without room", VELQOR_HOSTTYPE_BINARY, "abc", 7, true, VELQOR_DATA_TRUNC, 0, ""},
      {"empty value", VELQOR_HOSTTYPE_BINARY, "", 64, true, VELQOR_OK, 6, ""},
      // A four-byte UTF-8 character is six CESU-8 bytes and never cut.
      {"UTF-8 to CESU-8", VELQOR_HOSTTYPE_UTF8, "a\xF0\x9F\x98\x80", 64, true, VELQOR_OK, 6,
       "a\xED\xA0\xBD\xED\xB8\x80"},
      {"character that does not fit waits", VELQOR_HOSTTYPE_UTF8, "abcdefg\xF0\x9F\x98\x80", 15, true,
       VELQOR_DATA_TRUNC, 2, "abcdefg"},
      {"UCS-2 LE", VELQOR_HOSTTYPE_UCS2_LE, std::string("h\0i\0", 4), 64, true, VELQOR_OK, 6, "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingItem item;
    PartBuffer buffer(10 + c.room);
    std::int64_t length = std::int64_t(c.data.size());
    // The type code stays 27 in all cases; the host type decides whether bytes are copied as they
    // are or converted to CESU-8.
    WriteLOB writer(2, 1, 27, c.hostType, c.data.data(), length, &length, false, item, false);
    ASSERT_EQ(writer.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
    ASSERT_TRUE(buffer.part.commitRow());
    EXPECT_EQ(writer.transferStream(buffer.part, item, c.closeAtEnd, 0, false), c.result);
    const unsigned char* data = buffer.part.getReadData();
    const Descriptor d = descriptorAt(data);
    EXPECT_EQ(d.typeCode, 27);
    EXPECT_EQ(d.options, c.options);
    EXPECT_EQ(d.length, std::int32_t(c.carried.size()));
    if (!c.carried.empty()) {
      EXPECT_EQ(d.position, 10);  // 0-based, right behind the row
    }
    // Compares everything behind the ten descriptor bytes, so stray bytes after the data would
    // fail as well as missing ones.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 10, std::size_t(buffer.part.getBufferLength()) - 10),
              c.carried);
    // OK alone does not finish a value: without closeAtEnd the writer has used up its piece but
    // stays open for another.
    EXPECT_EQ(writer.isComplete(), c.result == VELQOR_OK && c.closeAtEnd);
    EXPECT_TRUE(item.errors.empty());
  }
}

// Follows one value of 100 bytes through three places: 40 bytes go with the execute, 1 into a part
// of 22 bytes and the last 59 into a large part. The writer itself remembers how far it has come.
TEST(WriteLOB, FollowUpEntriesContinueWhereTheExecuteStopped) {
  RecordingItem item;
  PartBuffer buffer(10 + 40);
  const std::string value(100, 'v');
  std::int64_t length = 100;
  WriteLOB writer(1, 1, 27, VELQOR_HOSTTYPE_BINARY, value.data(), 100, &length, false, item, false);
  ASSERT_EQ(writer.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
  ASSERT_TRUE(buffer.part.commitRow());
  ASSERT_EQ(writer.transferStream(buffer.part, item, true, 0, false), VELQOR_DATA_TRUNC);
  const unsigned char locator[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // Has to come before the first WRITELOB entry, because each entry opens with the locator of the
  // value it continues.
  writer.assignLocator(locator, 3);

  // 21 free bytes hold no entry with data; 22 hold its header and one byte.
  WritePart tiny(21);
  // Reports that the part has no room for an entry, which the return code cannot show: it is
  // VELQOR_DATA_TRUNC here and also when a byte was moved.
  bool full = false;
  EXPECT_EQ(writer.transferStream(tiny.part, item, true, false, &full), VELQOR_DATA_TRUNC);
  EXPECT_TRUE(full);
  WritePart one(22);
  EXPECT_EQ(writer.transferStream(one.part, item, true, false, nullptr), VELQOR_DATA_TRUNC);
  // The 21 header bytes plus one data byte. The rounding to multiples of 8 seen behind the rows
  // does not apply to WRITELOB entries.
  EXPECT_EQ(one.part.getBufferLength(), 22);
  // The next call writes into a different part, so positions that refer to the previous one must
  // be dropped; the progress within the value is kept, as the 59 bytes below show.
  writer.resetPartPositions();
  WritePart rest(200);
  EXPECT_EQ(writer.transferStream(rest.part, item, true, false, nullptr), VELQOR_OK);
  const unsigned char* entry = rest.part.getReadData();
  EXPECT_EQ(std::memcmp(entry, locator, 8), 0);  // the connection id is not sent
  // Data included and last data: this entry ends the value.
  EXPECT_EQ(entry[8], 6);
  EXPECT_EQ(load<std::int64_t>(entry + 9), -1);
  EXPECT_EQ(load<std::int32_t>(entry + 17), 59);  // 100 - 40 - 1
  EXPECT_EQ(rest.part.getArgumentCount(), 1);
  EXPECT_TRUE(writer.isComplete());
  // A complete writer takes no further piece.
  EXPECT_EQ(writer.setData("x", &length, 1, false, item), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LOB);
}

TEST(WriteLOB, NullDataAtExecuteAndRefusedPieces) {
  RecordingItem item;
  PartBuffer buffer(64);
  // An indicator of -1 makes the value NULL. The writer is then complete at once and leaves the
  // row offset at 0.
  std::int64_t null = -1;
  WriteLOB nullWriter(1, 1, 27, VELQOR_HOSTTYPE_BINARY, nullptr, 0, &null, false, item, false);
  EXPECT_EQ(nullWriter.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  EXPECT_TRUE(nullWriter.isComplete());

  // Both indicators mean that the data comes later, so the "abc" handed to the constructor is not
  // sent: either kind of transfer answers VELQOR_NEED_DATA, and the WRITELOB part stays empty.
  for (std::int64_t atExecute : {std::int64_t(-2), std::int64_t(-150)}) {
    std::int64_t indicator = atExecute;
    WriteLOB writer(1, 1, 25, VELQOR_HOSTTYPE_ASCII, "abc", 3, &indicator, false, item, false);
    ASSERT_EQ(writer.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
    EXPECT_EQ(writer.transferStream(buffer.part, item, true, 0, false), VELQOR_NEED_DATA);
    WritePart part(64);
    EXPECT_EQ(writer.transferStream(part.part, item, true, false, nullptr), VELQOR_NEED_DATA);
    EXPECT_EQ(part.part.getBufferLength(), 0);
  }
  // A descriptor one byte beyond the room leaves the part as it was.
  PartBuffer small(9);
  std::int64_t three = 3;
  WriteLOB writer(1, 1, 27, VELQOR_HOSTTYPE_BINARY, "abc", 3, &three, false, item, false);
  EXPECT_EQ(writer.putExecuteDescriptor(small.part, item), VELQOR_BUFFER_FULL);
  EXPECT_EQ(small.part.getRowOffset(), 0u);
  // Text that ends inside a character is refused.
  std::int64_t cut = 2;
  WriteLOB broken(1, 1, 26, VELQOR_HOSTTYPE_UTF8, "a\xC3", 2, &cut, false, item, false);
  ASSERT_EQ(broken.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
  ASSERT_TRUE(buffer.part.commitRow());
  // The value is closed here, so the second byte of the character opened by C3 can no longer
  // arrive and the conversion fails. A piece that may be followed by others keeps such a byte as
  // carry instead.
  EXPECT_EQ(broken.transferStream(buffer.part, item, true, 0, false), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_CHARACTER_CONVERSION_FAILED);
}

// Pieces given at execute, cut at every byte position and moved through
// WRITELOB parts too small for the whole value: the entries together hold
// the value's CESU-8 bytes, no character split between entries.
TEST(WriteLOB, PiecesCutAnywhereKeepWholeCharacters) {
  struct Case {
    const char* name;
    VELQOR_HostType hostType;
    // Some literals are broken in two before the letter b, since a hex escape would otherwise take
    // it as a further digit. The binary value contains bytes that look like the start of a UTF-8
    // character and must still pass unchanged.
    std::string value;
    std::string cesu8;
  } cases[] = {
      {"binary", VELQOR_HOSTTYPE_BINARY, std::string("\x00\xF0\x9F\xFF", 4), std::string("\x00\xF0\x9F\xFF", 4)},
      {"UTF-8", VELQOR_HOSTTYPE_UTF8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80z"},
      {"CESU-8", VELQOR_HOSTTYPE_CESU8, "a\xED\xA0\xBD\xED\xB8\x80z", "a\xED\xA0\xBD\xED\xB8\x80z"},
      {"UCS-2 LE with a surrogate pair", VELQOR_HOSTTYPE_UCS2_LE,
       std::string("a\0\x3D\xD8\x00\xDE"
                   "b\0",
                   8),
       "a\xED\xA0\xBD\xED\xB8\x80"
       "b"},
      {"UCS-2 BE with a surrogate pair", VELQOR_HOSTTYPE_UCS2_BE, std::string("\0a\xD8\x3D\xDE\x00\0b", 8),
       "a\xED\xA0\xBD\xED\xB8\x80"
       "b"},
  };
  const unsigned char locator[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    // Both ends are included, so an empty first piece and an empty second piece are covered too.
    for (std::size_t cut = 0; cut <= c.value.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      RecordingItem item;
      std::int64_t atExecute = -2;
      WriteLOB writer(1, 1, 26, c.hostType, nullptr, 0, &atExecute, false, item, false);
      ASSERT_TRUE(writer.isAtExecute());
      writer.assignLocator(locator, 1);
      std::string sent;
      // Room for the entry header and seven bytes: a six-byte character often waits for the next part.
      auto drain = [&](WritePart& part) {
        const unsigned char* entry = part.part.getReadData();
        // Takes the length at byte 17 and the data from byte 21. Reading a single entry is enough,
        // as each part sees one transferPiece call; a part left empty gives length 0 and adds
        // nothing.
        sent.append(reinterpret_cast<const char*>(entry) + 21, std::size_t(load<std::int32_t>(entry + 17)));
      };
      // For example, UTF-8 cut at 8 ends the first piece with F0 9F; the writer has to hold these
      // two bytes and join them with the 98 80 that open the second piece.
      for (const std::string& piece : {c.value.substr(0, cut), c.value.substr(cut)}) {
        std::int64_t length = std::int64_t(piece.size());
        ASSERT_EQ(writer.setPiece(piece.data(), &length, item), VELQOR_OK);
        for (int parts = 0;; ++parts) {
          // Stops the test if the writer keeps answering truncation without getting any further.
          ASSERT_LT(parts, 20);
          // 28 is the 21-byte header plus 7. Of the uncut UTF-8 value, 1 + 2 + 3 bytes fit the
          // first part; the six-byte character goes into the second, together with the z.
          WritePart part(28);
          writer.resetPartPositions();
          const VELQOR_Retcode rc = writer.transferPiece(part.part, item);
          drain(part);
          // OK means that this piece is used up, truncation that the same piece needs another
          // part. Draining comes first so that the last entry is counted as well.
          if (rc == VELQOR_OK) break;
          ASSERT_EQ(rc, VELQOR_DATA_TRUNC);
        }
      }
      EXPECT_FALSE(writer.hasCarry());
      EXPECT_EQ(sent, c.cesu8);
      EXPECT_TRUE(item.errors.empty());
    }
  }
  // A value that stops inside a character keeps the rest waiting.
  RecordingItem item;
  std::int64_t atExecute = -2;
  WriteLOB writer(1, 1, 26, VELQOR_HOSTTYPE_UTF8, nullptr, 0, &atExecute, false, item, false);
  writer.assignLocator(locator, 1);
  std::int64_t length = 3;
  ASSERT_EQ(writer.setPiece("a\xF0\x9F", &length, item), VELQOR_OK);
  // F0 announces four bytes and only two are there. The carry is known right after setPiece,
  // before any transfer.
  EXPECT_TRUE(writer.hasCarry());
}

// The writer's operations open method frames named as the trace reader
// expects them, with their results and DEBUG values; a reader whose
// descriptor came without data says so before it asks for a chunk.
TEST(WriteLOB, MethodFramesInTheTrace) {
  // Hands the test's own tracer to the writer and the reader, which reach it through the item they
  // are given.
  struct TracedItem : RecordingItem {
    Tracer* getTranslatorTracer() const noexcept override { return tracer; }
    Tracer* tracer = nullptr;
  };
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("lob.prt").c_str());
  tracer.setTraceOptions("d:F");
  // The switch is global to the process, so its former value is kept and put back once the trace
  // has been read.
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  {
    PartBuffer buffer(64);
    std::int64_t length = 3;
    WriteLOB writer(1, 1, 27, VELQOR_HOSTTYPE_BINARY, "abc", 3, &length, false, item, false);
    ASSERT_EQ(writer.putExecuteDescriptor(buffer.part, item), VELQOR_OK);
    ASSERT_TRUE(buffer.part.commitRow());
    ASSERT_EQ(writer.transferStream(buffer.part, item, false, 0, false), VELQOR_OK);
    const unsigned char locator[8] = {};
    writer.assignLocator(locator, 1);
    WritePart part(64);
    ASSERT_EQ(writer.setDataEnd(part.part, item), VELQOR_OK);
    unsigned char descriptor[32] = {0, 0};
    // Sets the lowest bytes of the character count at 4 and the byte count at 12, both
    // little-endian. The options byte stays 0, so the reader has to ask for its first chunk.
    descriptor[4] = descriptor[12] = 5;  // five bytes, none of them included
    ReadLOB reader(1, 1, 27, descriptor, 1, 1000, mion::allocator::internal_global_allocator(), item);
    char target[8];
    std::int64_t offset = 0;
    EXPECT_EQ(reader.transferBinaryStream(target, sizeof target, nullptr, offset, item), VELQOR_NEED_DATA);
  }
  // The file is read right afterwards, so buffered trace text must be written out first.
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("lob.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  for (const char* expected :
       {">WriteLOB::WriteLOB (", "column=1\nrow=1\n", ">WriteLOB::putExecuteDescriptor",
        ">WriteLOB::transferStream(ParametersPart)", "closeatend=false\n", ">WriteLOB::computeDataEnd",
        "used_length=3\n", ">WriteLOB::addBinaryStreamData (", ">WriteLOB::setDataEnd", ">WriteLOB::setData",
        ">WriteLOB::transferStream(WriteLOBRequestPart)", "used_length=0\n", "<=VELQOR_OK", "\nNO DATA\n"}) {
    // Looks for each text anywhere in the trace; the order of the frames is not checked.
    EXPECT_NE(traced.find(expected), std::string::npos) << expected << "\n" << traced;
  }
}

TEST(WriteLOBHost, LocatorsGoToTheOpenWritersInOrder) {
  RecordingItem item;
  mion::allocator& allocator = mion::allocator::internal_global_allocator();
  WriteLOBHost host(allocator);
  // Row 1 is NULL through its -1, while rows 2 and 3 have five bytes each. The writers get
  // pointers into this array, so it is declared outside the loop that creates them.
  std::int64_t lengths[3] = {-1, 5, 5};
  for (int row = 1; row <= 3; ++row) {
    // Memory comes from the allocator the host was built with, and the test frees no writer
    // itself: addWriteLOB hands them over to the host.
    void* memory = allocator.allocate(sizeof(WriteLOB));
    auto* writer =
        new (memory) WriteLOB(1, row, 27, VELQOR_HOSTTYPE_BINARY, "hello", 5, &lengths[row - 1], false, item, false);
    ASSERT_TRUE(host.addWriteLOB(writer));
  }
  EXPECT_EQ(host.getWriteLOB(1, 2)->getRow(), 2);
  // Removes the writer of row 2 and leaves the later row 3 in place, so lookups go by row number
  // and not by position in a list.
  host.clearWriteLOBs(2);
  EXPECT_EQ(host.getWriteLOB(1, 2), nullptr);
  EXPECT_NE(host.getWriteLOB(1, 3), nullptr);

  // A reply without locators leaves the open writer (row 3; row 1 is NULL) without one.
  Communication::Protocol::Segment none;
  Error error(allocator);
  // Only row 3 still needs a locator, as row 2 is gone and a NULL value is complete from the
  // start. One open writer left without a locator is enough to fail the call.
  EXPECT_EQ(host.assignLocators(none, 4, error, nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(error.getErrorCode(), -10911);
}

}  // namespace
}  // namespace VELQOR::Conversion
