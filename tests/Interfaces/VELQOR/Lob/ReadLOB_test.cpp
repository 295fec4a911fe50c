// The LOB reader against a scripted server: descriptors with and without a
// first chunk, chunked reads at every buffer size, character LOBs whose
// pieces never split a character (surrogate pairs included), reads past the
// end, reply entries without data, search patterns and the locator print.

#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTestSupport.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "mio/base/impl/core_test_support.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR::Conversion {
namespace {

using Communication::Protocol::detail::store;
using testing::RecordingItem;

constexpr unsigned char Locator[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// A result-row descriptor: kind byte, options, lengths, locator, the chunk.
std::vector<unsigned char> descriptor(unsigned char options, std::int64_t chars, std::int64_t bytes,
                                      const std::string& chunk) {
  std::vector<unsigned char> d(32 + chunk.size(), 0);
  d[1] = options;
  store<std::int64_t>(d.data() + 4, chars);
  store<std::int64_t>(d.data() + 12, bytes);
  std::memcpy(d.data() + 20, Locator, 8);
  store<std::uint32_t>(d.data() + 28, std::uint32_t(chunk.size()));
  std::memcpy(d.data() + 32, chunk.data(), chunk.size());
  return d;
}

// CESU-8 of UTF-8 text, and its characters as the server counts them.
std::string cesu8(const std::string& utf8) {
  std::string out(utf8.size() * 2, '\0');
  std::size_t written = 0;
  support::UC::convertString(support::UC::cesu8, out.data(), out.size(), &written, false, support::UC::utf8,
                             utf8.data(), utf8.size(), nullptr);
  out.resize(written);
  return out;
}

// UTF-8 of CESU-8 text.
std::string utf8Of(const std::string& cesu) {
  std::string out(cesu.size(), '\0');
  std::size_t written = 0;
  support::UC::convertString(support::UC::utf8, out.data(), out.size(), &written, false, support::UC::cesu8,
                             cesu.data(), cesu.size(), nullptr);
  out.resize(written);
  return out;
}

// The server side of the test: answers the reader's pending request from
// the value, chunk ends grown to whole characters as the test server does.
// In place, each answer is a reply buffer of its own that the reader reads
// where it lies until release, which has the reader keep what it needs and
// frees the buffer, as the read host does with its replies.
struct ScriptedServer {
  std::string value;  // bytes (BLOB) or CESU-8 (NCLOB)
  bool characters = false;
  int requests = 0;
  bool inPlace = false;
  std::uint32_t extra = 0;  // bytes sent beyond the request (up to the end)
  std::unique_ptr<unsigned char[]> reply = nullptr;

  void release(ReadLOB& reader) {
    if (!inPlace) return;
    reader.keepChunk();
    reply.reset();
  }

  VELQOR_Retcode answer(ReadLOB& reader, RecordingItem& item) {
    ++requests;
    release(reader);
    const std::int64_t position = reader.getNextChunkPosition();
    const std::uint32_t size = reader.getNextChunkSize() + extra;
    std::size_t start = characters ? cesu8CharacterBytes(reinterpret_cast<const unsigned char*>(value.data()),
                                                         value.size(), position - 1)
                                   : std::size_t(position - 1);
    std::size_t end = characters
                          ? start + cesu8CharacterBytes(reinterpret_cast<const unsigned char*>(value.data()) + start,
                                                        value.size() - start, size)
                          : std::min(value.size(), start + size);
    // A high surrogate at the end takes its low half along.
    if (characters && end >= 3 && end + 3 <= value.size() && static_cast<unsigned char>(value[end - 3]) == 0xED &&
        (static_cast<unsigned char>(value[end - 2]) & 0xF0) == 0xA0) {
      end += 3;
    }
    const unsigned char options = ReadLOB::OptionDataIncluded | (end >= value.size() ? ReadLOB::OptionLastData : 0);
    const unsigned char* chunk = reinterpret_cast<const unsigned char*>(value.data()) + start;
    if (!inPlace) return reader.update(options, std::uint32_t(end - start), chunk, item);
    reply = std::make_unique<unsigned char[]>(end - start + 1);
    std::memcpy(reply.get(), chunk, end - start);
    return reader.updateInPlace(options, std::uint32_t(end - start), reply.get(), item);
  }
};

// Reads the whole value in pieces of the buffer size; each piece's result.
std::string readAll(ReadLOB& reader, ScriptedServer& server, RecordingItem& item, std::size_t bufferSize, int encoding,
                    std::vector<VELQOR_Retcode>* results = nullptr) {
  std::string out;
  std::vector<char> buffer(bufferSize);
  for (int guard = 0; guard < 10000; ++guard) {
    std::int64_t offset = 0;
    std::int64_t indicator = 0;
    VELQOR_Retcode rc;
    for (;;) {
      rc = encoding == 0
               ? reader.transferBinaryStream(buffer.data(), std::int64_t(bufferSize), &indicator, offset, item)
               : reader.transferStream(buffer.data(), std::int64_t(bufferSize), &indicator, offset, encoding, false,
                                       false, item);
      if (rc != VELQOR_NEED_DATA) break;
      EXPECT_EQ(server.answer(reader, item), VELQOR_OK);
    }
    server.release(reader);
    if (results != nullptr) results->push_back(rc);
    if (rc == VELQOR_NO_DATA_FOUND || rc == VELQOR_NOT_OK) return out;
    out.append(buffer.data(), std::size_t(offset));
    if (rc == VELQOR_OK) return out;
    if (offset == 0) return out;  // not even one character fits
  }
  ADD_FAILURE() << "no end";
  return out;
}

TEST(ReadLOB, DescriptorLayouts) {
  RecordingItem item;
  struct Case {
    const char* name;
    unsigned char typeCode;
    unsigned char options;
    std::string chunk;
    bool isNull;
    ReadLOB::Kind kind;
    ReadLOB::State state;
  } cases[] = {
      {"null BLOB", 27, 0x01, "", true, ReadLOB::Binary, ReadLOB::NoChunk},
      {"BLOB, whole value included", 27, 0x06, "abc", false, ReadLOB::Binary, ReadLOB::DescriptorChunk},
      {"CLOB, no data", 25, 0x00, "", false, ReadLOB::SingleByte, ReadLOB::NoChunk},
      {"NCLOB, first chunk", 26, 0x02, "ab", false, ReadLOB::CharacterCESU8, ReadLOB::DescriptorChunk},
      {"BINTEXT counts bytes", 53, 0x02, "ab", false, ReadLOB::CharacterCESU8, ReadLOB::DescriptorChunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = descriptor(c.options, 3, 3, c.chunk);
    ReadLOB reader(1, 1, c.typeCode, d.data(), 7, 1000, mion::allocator::internal_global_allocator(), item);
    EXPECT_EQ(reader.isNull(), c.isNull);
    EXPECT_EQ(reader.getKind(), c.kind);
    EXPECT_EQ(reader.getState(), c.state);
    EXPECT_EQ(reader.getLocator().connectionID, c.isNull ? 0 : 7);
  }
  EXPECT_TRUE(item.errors.empty());
  // A NULL descriptor of a type the reader does not know is error 123.
  const auto d = descriptor(0x01, 0, 0, "");
  ReadLOB unknown(4, 1, 3, d.data(), 7, 1000, mion::allocator::internal_global_allocator(), item);
  EXPECT_EQ(item.only().code, ERR_LOB_INVALIDATED);
}

TEST(ReadLOB, BinaryPiecesAtEveryBufferSize) {
  std::string value;
  for (int i = 0; i < 40; ++i) value.push_back(char('a' + i % 26));
  for (std::size_t size = 1; size <= 42; ++size) {
    for (std::size_t included : {std::size_t(0), std::size_t(8), value.size()}) {
      SCOPED_TRACE(::testing::Message() << "buffer " << size << ", included " << included);
      RecordingItem item;
      const auto d = descriptor(0x02 | (included == value.size() ? 0x04 : 0), 40, 40, value.substr(0, included));
      ReadLOB reader(1, 1, 27, d.data(), 1, 16, mion::allocator::internal_global_allocator(), item);
      ScriptedServer server{value};
      std::vector<VELQOR_Retcode> results;
      EXPECT_EQ(readAll(reader, server, item, size, 0, &results), value);
      // A buffer that ends exactly on the last byte answers OK; before that, truncation.
      EXPECT_EQ(results.back(), VELQOR_OK);
      for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], VELQOR_DATA_TRUNC);
      if (included == value.size()) {
        EXPECT_EQ(server.requests, 0);
      }
      // Past the end: no data, indicator 0.
      std::int64_t offset = 0;
      std::int64_t indicator = 5;
      char byte;
      EXPECT_EQ(reader.transferBinaryStream(&byte, 1, &indicator, offset, item), VELQOR_NO_DATA_FOUND);
      EXPECT_EQ(indicator, 0);
      EXPECT_TRUE(item.errors.empty());
    }
  }
}

TEST(ReadLOB, CharacterPiecesNeverSplitACharacter) {
  // x, a-umlaut, euro, U+1F600: 1, 2, 3 and 4 bytes of UTF-8; the last is two CESU-8 characters.
  std::string utf8;
  for (int i = 0; i < 12; ++i) utf8 += "x\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string value = cesu8(utf8);
  const std::int64_t chars = cesu8CharacterCount(reinterpret_cast<const unsigned char*>(value.data()), value.size());
  ASSERT_EQ(chars, 12 * 5);
  struct Target {
    const char* name;
    int encoding;
    std::string expected;
    std::size_t smallest;  // bytes of the widest character in it
  } targets[] = {
      {"UTF-8", support::UC::utf8, utf8, 4},
      {"CESU-8", support::UC::cesu8, value, 6},
  };
  for (const Target& t : targets) {
    for (std::size_t size = 1; size <= 30; ++size) {
      SCOPED_TRACE(::testing::Message() << t.name << ", buffer " << size);
      RecordingItem item;
      const auto d = descriptor(0x02, chars, std::int64_t(value.size()), value.substr(0, 7));
      ReadLOB reader(1, 1, 26, d.data(), 1, 9, mion::allocator::internal_global_allocator(), item);
      ScriptedServer server{value, true};
      std::vector<VELQOR_Retcode> results;
      const std::string got = readAll(reader, server, item, size, t.encoding, &results);
      if (size < t.smallest) {
        // Too small for the widest character: truncation, never half of one.
        EXPECT_EQ(results.back(), VELQOR_DATA_TRUNC);
        EXPECT_EQ(t.expected.compare(0, got.size(), got), 0);
      } else {
        EXPECT_EQ(got, t.expected);
        EXPECT_EQ(results.back(), VELQOR_OK);
      }
      EXPECT_TRUE(item.errors.empty());
    }
  }
  // UCS-2: a pair arrives whole or not at all.
  RecordingItem item;
  const auto d = descriptor(0x00, chars, std::int64_t(value.size()), "");
  ReadLOB reader(1, 1, 26, d.data(), 1, 9, mion::allocator::internal_global_allocator(), item);
  ScriptedServer server{value, true};
  const std::string ucs2 = readAll(reader, server, item, 6, support::UC::ucs2_swapped);
  EXPECT_EQ(ucs2.size(), std::size_t(chars) * 2);
  EXPECT_EQ(ucs2.substr(0, 8), std::string("x\0\xE4\0\xAC\x20\x3D\xD8", 8));
}

// Chunks read where their reply holds them, the reply freed after every
// read: pieces that end inside a chunk or span several, chunks larger than
// asked for, and reads from a position behind or ahead of the last one give
// the value's bytes exactly (ASan would see a read of a freed reply).
TEST(ReadLOB, ChunksReadInPlaceAtEveryBufferSize) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(char('a' + i % 26));
  std::string utf8;
  for (int i = 0; i < 8; ++i) utf8 += "x\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string text = cesu8(utf8);
  const std::int64_t chars = cesu8CharacterCount(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  struct Kind {
    const char* name;
    unsigned char typeCode;
    int encoding;  // 0: binary
    const std::string& value;
    const std::string& expected;
    std::int64_t length;
  } const kinds[] = {{"BLOB", 27, 0, bytes, bytes, std::int64_t(bytes.size())},
                     {"NCLOB as UTF-8", 26, support::UC::utf8, text, utf8, chars},
                     {"NCLOB as CESU-8", 26, support::UC::cesu8, text, text, chars}};
  for (const Kind& k : kinds) {
    for (std::uint32_t maxRequest : {4u, 16u, 1000u}) {
      for (std::uint32_t extra : {0u, 5u}) {
        for (std::size_t size :
             {std::size_t(6), std::size_t(7), std::size_t(16), std::size_t(40), std::size_t(41), std::size_t(100)}) {
          SCOPED_TRACE(::testing::Message()
                       << k.name << ", request cap " << maxRequest << ", extra " << extra << ", buffer " << size);
          RecordingItem item;
          const auto d = descriptor(0x02, k.length, std::int64_t(k.value.size()), k.value.substr(0, 6));
          ReadLOB reader(1, 1, k.typeCode, d.data(), 1, maxRequest, mion::allocator::internal_global_allocator(), item);
          ScriptedServer server{k.value, k.typeCode == 26};
          server.inPlace = true;
          server.extra = extra;
          EXPECT_EQ(readAll(reader, server, item, size, k.encoding), k.expected);
          // Back to the third character, then ahead to the ninth (a high surrogate).
          for (std::int64_t position : {3, 9}) {
            reader.setPosition(position);
            const std::size_t skip = k.typeCode == 26
                                         ? cesu8CharacterBytes(reinterpret_cast<const unsigned char*>(k.value.data()),
                                                               k.value.size(), position - 1)
                                         : std::size_t(position - 1);
            const std::string rest = k.value.substr(skip);
            EXPECT_EQ(readAll(reader, server, item, size, k.encoding),
                      k.encoding == support::UC::utf8 ? utf8Of(rest) : rest)
                << "from " << position;
          }
          EXPECT_TRUE(item.errors.empty());
        }
      }
    }
  }
}

// Out of memory for what a reply left of its chunk, the reader drops it and
// fetches those bytes again: the value still comes back exactly.
TEST(ReadLOB, ChunkThatCannotBeKeptIsFetchedAgain) {
  std::string value;
  for (int i = 0; i < 40; ++i) value.push_back(char('a' + i % 26));
  coretest::CountingAllocator heap;
  RecordingItem item;
  const auto d = descriptor(0x02, 40, 40, "");
  ReadLOB reader(1, 1, 27, d.data(), 1, 8, heap, item);
  ScriptedServer server{value};
  server.inPlace = true;
  server.extra = 5;  // every reply leaves 5 bytes behind a buffer of 8
  heap.refuse = true;
  EXPECT_EQ(readAll(reader, server, item, 8, 0), value);
  heap.refuse = false;
  EXPECT_GT(heap.refusals, 0);
  EXPECT_TRUE(item.errors.empty());
}

// The lengths a descriptor announces: up to MaxLength a UCS target's length
// indicator is the rest times 2 or 4, exactly; beyond that, or below 0, every
// transfer fails as a protocol error instead of working out a length that
// does not fit 64 bits.
TEST(ReadLOB, AnnouncedLengthsAreBounded) {
  struct Case {
    const char* name;
    unsigned char typeCode;
    std::int64_t chars;
    std::int64_t bytes;
    bool refused;
  } cases[] = {
      {"NCLOB, the longest", 26, ReadLOB::MaxLength, 2, false},
      {"NCLOB, one character more", 26, ReadLOB::MaxLength + 1, 2, true},
      {"NCLOB, INT64_MAX characters", 26, INT64_MAX, 2, true},
      {"NCLOB, a negative count", 26, -5, 2, true},
      {"CLOB, INT64_MAX bytes", 25, 2, INT64_MAX, true},
      {"BLOB, the longest", 27, 2, ReadLOB::MaxLength, false},
      {"BLOB, INT64_MAX bytes", 27, 2, INT64_MAX, true},
      {"BLOB, negative bytes", 27, 2, -1, true},
  };
  struct Target {
    int encoding;  // 0: binary
    std::int64_t unit;
  } const targets[] = {{support::UC::ucs2_swapped, 2}, {support::UC::ucs4, 4}, {support::UC::ascii, 1}, {0, 1}};
  for (const Case& c : cases) {
    for (const Target& t : targets) {
      if ((t.encoding == 0) != (c.typeCode == 27)) continue;
      SCOPED_TRACE(::testing::Message() << c.name << ", encoding " << t.encoding);
      RecordingItem item;
      const auto d = descriptor(0x06, c.chars, c.bytes, "ab");
      ReadLOB reader(1, 1, c.typeCode, d.data(), 1, 1000, mion::allocator::internal_global_allocator(), item);
      // Room for the two characters of the chunk, no more.
      char buffer[8];
      const std::int64_t size = 2 * t.unit;
      std::int64_t offset = 0;
      std::int64_t indicator = 0;
      auto transfer = [&] {
        return t.encoding == 0
                   ? reader.transferBinaryStream(buffer, size, &indicator, offset, item)
                   : reader.transferStream(buffer, size, &indicator, offset, t.encoding, false, false, item);
      };
      if (c.refused) {
        EXPECT_EQ(transfer(), VELQOR_NOT_OK);
        EXPECT_EQ(item.only().code, ERR_RESULTSET_PROTOCOL_ERROR);
        EXPECT_EQ(offset, 0);
        continue;
      }
      const std::int64_t total = c.typeCode == 27 ? c.bytes : c.chars;
      EXPECT_EQ(transfer(), VELQOR_DATA_TRUNC);
      EXPECT_EQ(offset, size);
      EXPECT_EQ(indicator, total * t.unit);
      // The buffer is full: what is left, from the third character on.
      indicator = 0;
      EXPECT_EQ(transfer(), VELQOR_DATA_TRUNC);
      EXPECT_EQ(indicator, (total - 2) * t.unit);
      EXPECT_TRUE(item.errors.empty());
    }
  }
}

TEST(ReadLOB, ReplyEntriesAndRequests) {
  RecordingItem item;
  const auto d = descriptor(0x02, 100, 100, "abcd");
  ReadLOB reader(3, 2, 26, d.data(), 1, 1047552, mion::allocator::internal_global_allocator(), item);
  // A UCS-2 target of 100 bytes asks for 50 characters; requests are capped.
  reader.requestLOBChunk(40, 100, support::UC::ucs2);
  EXPECT_EQ(reader.getNextChunkSize(), 50u);
  reader.requestLOBChunk(1, 1ull << 33, support::UC::utf8);
  EXPECT_EQ(reader.getNextChunkSize(), 1047552u);
  // While a request is pending no transfer runs.
  char buffer[4];
  std::int64_t offset = 0;
  EXPECT_EQ(reader.transferStream(buffer, 4, nullptr, offset, support::UC::utf8, false, false, item), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_GETVAL_REQUIRED);
  item.errors.clear();
  // An empty entry is accepted only with the last-data option.
  EXPECT_EQ(reader.update(0x02, 0, nullptr, item), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_NO_LOB_DATA_RECEIVED);
  EXPECT_EQ(item.only().text,
            "Internal Error: No LOB data received, requested LOB for row 2 column 3 at position 1 for 1047552 bytes");
  EXPECT_EQ(reader.update(0x06, 0, nullptr, item), VELQOR_OK);
}

TEST(ReadLOB, SearchPatternsAndLocatorPrint) {
  RecordingItem item;
  std::vector<unsigned char> raw(16 + 600, 0);
  Communication::Protocol::Part part(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data()));
  part.Init(Communication::Protocol::PartKindEnum::FindLobRequest, 0, unsigned(raw.size()));
  const auto d = descriptor(0x00, 10, 10, "");
  ReadLOB blob(1, 1, 27, d.data(), 1, 100, mion::allocator::internal_global_allocator(), item);
  const std::string bytes256(256, 'p');
  EXPECT_EQ(blob.addFindRequest(part, bytes256.data(), 256, support::UC::ascii, 5, item), VELQOR_OK);
  EXPECT_EQ(part.getArgumentCount(), 1);
  EXPECT_EQ(Communication::Protocol::detail::load<std::int64_t>(part.getReadData() + 8), 4);  // 0-based
  EXPECT_EQ(blob.addFindRequest(part, bytes256.data(), 257, support::UC::ascii, 1, item), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LOB_SEARCH_PATTERN);
  // A character pattern counts its CESU-8 bytes: 86 three-byte characters are 258.
  item.errors.clear();
  ReadLOB nclob(1, 1, 26, d.data(), 1, 100, mion::allocator::internal_global_allocator(), item);
  std::string euros;
  for (int i = 0; i < 86; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(nclob.addFindRequest(part, euros.data(), std::int64_t(euros.size()), support::UC::utf8, 1, item),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LOB_SEARCH_PATTERN);

  mion::basic_stringstream<char, mion::char_traits<char>> text(item.getTranslatorAllocator());
  text << LocatorID(Locator, 7) << " " << LocatorID();
  EXPECT_EQ(std::string(text.str().c_str()), "LOCATOR[010203040506070807000000:7] LOCATOR[000000000000000000000000:0]");
  EXPECT_FALSE(LocatorID(Locator, 7) == LocatorID(Locator, 8));
}

}  // namespace
}  // namespace VELQOR::Conversion
