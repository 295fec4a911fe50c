// The writer of parameter collections: the encodings of the header forms and
// nesting, and every limit with its error text, checked before any byte is
// written.
#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"

using Authentication::CodecParameterCollection;
using AuthTest::Bytes;
using AuthTest::Param;
using CryptoTest::hex;

namespace {

using qesa::test::alloc;

// Builds a collection, writes it and returns the bytes as hex. On the way it checks that the size
// announced by calculateSizeForWriting is the size really written, so each encoding case tests
// both.
std::string written(std::function<void(CodecParameterCollection&)> const& build) {
  CodecParameterCollection c(alloc());
  build(c);
  Crypto::DynamicBuffer out;
  c.assignTo(out);
  EXPECT_EQ(out.size_used(), c.calculateSizeForWriting());
  return hex(out.get(), out.size_used());
}

}  // namespace

// The expected bytes start with the parameter count, low byte first. Each value follows a one-byte
// length up to 245, or FF and a two-byte length, high byte first, from 246 on. A nested collection
// is a value whose content has this same form: in "nested", 05 covers 0100, 02 and the two
// letters.
TEST(CodecParameterCollection, Encodings) {
  struct Case {
    char const* name;
    std::function<void(CodecParameterCollection&)> build;
    std::string expected;  // hex
  };
  // The lengths on both sides of the switch between header forms, and the largest that two bytes
  // can express.
  Bytes const v245(245, 0x41), v246(246, 0x41), v65535(65535, 0x41);
  std::vector<Case> const cases = {
      {"text and empty", [](auto& c) { c.addParameter("abc"), c.addEmptyParameter(); }, "02000361626300"},
      {"nested", [](auto& c) { c.addParameter("x"), c.addParameterCollection().addParameter("yz"); },
       "020001780501000279"
       "7a"},
      {"null pointer, length 0", [](auto& c) { c.addParameter(nullptr, 0); }, "010000"},
      {"one-byte value", [](auto& c) { c.addBinaryParameter(static_cast<unsigned char>(0x9c)); }, "0100019c"},
      {"245 bytes", [&](auto& c) { c.addParameter(v245.data(), v245.size()); }, "0100f5" + hex(v245)},
      {"246 bytes", [&](auto& c) { c.addParameter(v246.data(), v246.size()); }, "0100ff00f6" + hex(v246)},
      {"65535 bytes", [&](auto& c) { c.addParameter(v65535.data(), v65535.size()); }, "0100ffffff" + hex(v65535)},
      {"nested of 244 bytes content takes a one-byte header",
       [&](auto& c) { c.addParameterCollection().addParameter(v245.data(), 241); },
       "0100f4010"
       "0f1" +
           hex(v245.data(), 241)},
      {"255 parameters",
       [](auto& c) {
         for (int i = 0; i < 255; ++i) c.addEmptyParameter();
       },
       "ff00" + std::string(510, '0')},
  };
  for (Case const& c : cases) EXPECT_EQ(written(c.build), c.expected) << c.name;
}

// Reads an encoded message into parameters and writes them again. The message mixes short values,
// a nested collection and a 300-byte value with the long header, so a change of header form or
// nesting would show in the hex.
TEST(CodecParameterCollection, ReceivedParametersAreSentBackUnchanged) {
  Bytes const message = AuthTest::encode({"SCRAMSHA256", {"salt", "nonce"}, Bytes(300, 5)});
  mion::vector<Authentication::CodecParameterReference> params(alloc());
  ASSERT_TRUE(Authentication::CodecParameter::readParameters(message.data(), message.size(), params));
  EXPECT_EQ(written([&](auto& c) { c.addParameters(params); }), hex(message));
}

// Each case breaks a limit that only assignTo reports: build runs outside the try block, so adding
// the parameters must not throw.
TEST(CodecParameterCollection, LimitsAreRefusedWithTheirTexts) {
  struct Case {
    char const* name;
    std::function<void(CodecParameterCollection&)> build;
    char const* text;
  };
  // Static, so that the lambdas below can use both blocks without capturing them.
  static Bytes const big(65536, 1);
  static Bytes const block(65535, 2);
  std::vector<Case> const cases = {
      {"empty collection", [](auto&) {}, "no parameters to write"},
      {"256 parameters",
       [](auto& c) {
         for (int i = 0; i < 256; ++i) c.addEmptyParameter();
       },
       "too many parameters (>255) parameters to write"},
      {"65536-byte value", [](auto& c) { c.addParameter(big.data(), big.size()); },
       "size of parameter bigger then 2 Bytes"},
      {"non-empty view on null", [](auto& c) { c.addParameter(nullptr, 3); }, "empty pointer for parameter"},
      {"nested content of 65536 bytes",
       [](auto& c) {
         // 2 + (65535 - 3 + 3) + 1 = 65536 bytes of nested content
         c.addParameterCollection().addParameter(block.data(), 65532), c.addEmptyParameter();
         // Here the content is 2 bytes of count, 3 + 65530 for the value with its long header and
         // 1 for the empty parameter: 65536, one more than a two-byte length can hold.
         auto& nested = c.addParameterCollection();
         nested.addParameter(block.data(), 65530);
         nested.addEmptyParameter();
       },
       "size of parameter bigger then 2 Bytes"},
      {"empty nested collection", [](auto& c) { c.addParameter("x"), c.addParameterCollection(); },
       "no parameters to write"},
      {"content one byte above 1 MiB",
       [](auto& c) {
         for (int i = 0; i < 15; ++i) c.addParameter(block.data(), block.size());
         // The 15 values before take 65538 bytes each with their headers, 983070 in all. This one
         // has 65502 bytes, within the limit for a single value, and the total is 2 + 983070 + 3 +
         // 65502 = 1048577.
         c.addParameter(block.data(), 1048576 - 2 - 15 * 65538 - 3 + 1);
       },
       "needed size bigger then max codec size: 1048577 > 1048576"},
  };
  for (Case const& c : cases) {
    CodecParameterCollection collection(alloc());
    c.build(collection);
    Crypto::DynamicBuffer out;
    // Earlier content makes a premature write or a cleared buffer visible after the refusal.
    out.assign("old", 3);
    // Without this flag a case that throws nothing would pass the text check unnoticed.
    bool caught = false;
    try {
      collection.assignTo(out);
    } catch (mion::exception const& e) {
      caught = true;
      EXPECT_EQ(CryptoTest::message(e), c.text) << c.name;
      e.mark_processed();
    }
    EXPECT_TRUE(caught) << c.name;
    // Nothing of the message was written.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(out.get()), out.size_used()), "old") << c.name;
  }
}

// Calls writeTo directly, without assignTo and its size check. writeTo has its own guard on the
// count, with another text and mion::out_of_range as its type.
TEST(CodecParameterCollection, WriteWithoutSizeCheckRefusesTooManyParameters) {
  CodecParameterCollection c(alloc());
  for (int i = 0; i < 256; ++i) c.addEmptyParameter();
  Crypto::DynamicBuffer out;
  EXPECT_CRYPTO_THROW(c.writeTo(out), mion::out_of_range, "too many parameters to write: 256 > 255");
}

TEST(CodecParameterCollection, OverflowOfTheSizeSumNamesTheParameter) {
  // A parameter whose own size claim is absurd, to reach the wrap-around test.
  struct Huge : Authentication::CodecParameter {
    // Half the range of size_t, 2^63 where it has 64 bits. One such parameter still fits into the
    // sum, but the second would wrap it around, and as the index counts from 0 the error names
    // param[1].
    std::size_t calculateSizeForWriting() const override { return ~std::size_t(0) / 2 + 1; }
    // Overrides the base method with an empty body, as the test only computes sizes.
    void writeTo(Crypto::Buffer&) const override {}
  };
  Authentication::CodecParameterList list(alloc());
  for (int i = 0; i < 2; ++i) {
    mion::smart_ptr<Authentication::CodecParameter> p;
    // Constructs the object in place with the test allocator, so that p holds it before it goes
    // into the list.
    new (mion::smartptr_mem_ref(p), alloc()) Huge();
    list.push_back(p);
  }
  EXPECT_CRYPTO_THROW(Authentication::calculateSizeForWritingParameterCollection(list), mion::overflow_error,
                      "adding param[1] would overflow!");
}
