// The shared operations of the byte buffers: range checks, views, copies,
// comparisons and trimming, with their exact error texts.
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Common/PrintTo.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using namespace Crypto;
using CryptoTest::hex;

namespace {
std::string text(Buffer const& b) { return std::string(reinterpret_cast<char const*>(b.get()), b.size_used()); }
}  // namespace

TEST(Buffer, AccessOutsideTheUsedBytesFails) {
  DynamicBuffer empty;
  EXPECT_CRYPTO_THROW(empty + 0, mion::out_of_range, "offset (0) >= size_used (0)");
  EXPECT_CRYPTO_THROW(empty.at(0), mion::out_of_range, "offset (0) >= size_used (0)");

  DynamicBuffer b("hello");
  EXPECT_EQ(b.at(4), 'o');
  EXPECT_CRYPTO_THROW(b.sub(5), mion::out_of_range, "offset (5) >= size_used (5)");
  EXPECT_CRYPTO_THROW(b.sub(2, 4), mion::out_of_range, "size (4) > size_used-offset (5-2=3)");
  EXPECT_CRYPTO_THROW(b.checkRange(1, 5), mion::out_of_range, "size (5) > size_used-offset (5-1=4)");
  EXPECT_NO_THROW(b.checkRange(1, 4));
  EXPECT_TRUE(b.checkRangeNoThrow(4, 1));
  EXPECT_FALSE(b.checkRangeNoThrow(4, 2));
  EXPECT_FALSE(b.checkRangeNoThrow(5, 0));
  EXPECT_EQ(text(b.sub(1, 3)), "ell");
  EXPECT_EQ(text(b.sub(3)), "lo");
}

TEST(Buffer, ReferenceBufferIsReadOnly) {
  char const data[] = "view";
  ReferenceBuffer view(data, 4);
  EXPECT_EQ(view.get(), reinterpret_cast<unsigned char const*>(data));
  EXPECT_CRYPTO_THROW(view.append("x", 0), mion::null_pointer, "can't write to readonly buffer");
  EXPECT_CRYPTO_THROW(view[0] = 'x', mion::null_pointer, "can't write to readonly buffer");
  EXPECT_CRYPTO_THROW(view.trimFront(1), mion::null_pointer, "can't write to readonly buffer");
  // More than the view holds: the length error, view unchanged.
  EXPECT_CRYPTO_THROW(view.assign("abcde", 5), mion::length_error,
                      "Can't resize ReferenceBuffer to size > BufferSize (size: 5, BufferSize: 4)");
  EXPECT_EQ(view.size_used(), 4u);
  // Within the capacity: refused as read-only after the used size became 0.
  EXPECT_CRYPTO_THROW(view.assign("ab", 2), mion::null_pointer, "can't write to readonly buffer");
  EXPECT_EQ(view.size_used(), 0u);

  ReferenceBuffer again(data, 4);
  again.assign("zz", 0);  // assigning nothing only empties the view
  EXPECT_EQ(again.size_used(), 0u);

  ReferenceBuffer trims(data, 4);
  trims.trimBack(1);
  EXPECT_EQ(text(trims), "vie");
  trims.trimFront(3);  // the whole rest: only the used size changes
  EXPECT_EQ(trims.size_used(), 0u);
  EXPECT_EQ(std::string(data), "view");
}

TEST(Buffer, AppendAssignAndCopy) {
  DynamicBuffer b;
  b.append("ab", 2);
  b << "cd" << mion::basic_string<char>("ef", Crypto::getAllocator());
  EXPECT_EQ(text(b), "abcdef");
  EXPECT_EQ(b.size_reserved(), 6u);  // grows to exactly what is needed
  b << b;                            // appending itself does nothing
  EXPECT_EQ(text(b), "abcdef");

  b.assign("xyz", 3);
  EXPECT_EQ(text(b), "xyz");
  EXPECT_EQ(b.size_reserved(), 6u);  // keeps the larger storage
  b.assign(b.get(), 3);              // its own bytes: no-op
  EXPECT_EQ(text(b), "xyz");

  char out[3];
  b.copyTo(out, sizeof out);
  EXPECT_EQ(std::string(out, 3), "xyz");
  char small[2];
  EXPECT_CRYPTO_THROW(
      b.copyTo(small, sizeof small), mion::out_of_range,
      "outbuffer for copyTo is not big enough to hold the whole Buffer content (size_used: 3 > size: 2)");
  mion::basic_string<char> s(Crypto::getAllocator());
  b.copyTo(s);
  EXPECT_EQ(std::string(s.data(), s.size()), "xyz");

  FixedSizeBuffer<4, false> fixed;
  fixed.append("abcd", 4);
  EXPECT_CRYPTO_THROW(fixed.append("e", 1), mion::length_error,
                      "Can't resize FixedSizeBuffer to size > BufSize (size: 5, BufferSize: 4)");
  EXPECT_EQ(text(fixed), "abcd");
}

TEST(Buffer, SizesTrimsAndOverwrite) {
  DynamicBuffer b(8);
  b.assign("abcdef", 6);
  EXPECT_CRYPTO_THROW(b.size_used(9), mion::length_error, "new size (9) bigger then available size (8)");
  EXPECT_CRYPTO_THROW(b.trimBack(7), mion::length_error, "size (7) > size_used (6)");
  EXPECT_CRYPTO_THROW(b.trimFront(7), mion::length_error, "size (7) > size_used (6)");
  b.trimFront(2);
  EXPECT_EQ(text(b), "cdef");
  b.trimBack(1);
  EXPECT_EQ(text(b), "cde");

  b.overwriteAt("XY", 2, 1);
  EXPECT_EQ(text(b), "cXY");
  EXPECT_CRYPTO_THROW(b.overwriteAt("Z", 1, 3), mion::out_of_range, "offset (3) >= size_used (3)");
  EXPECT_CRYPTO_THROW(b.overwriteAt("123456789", 9, 1), mion::out_of_range,
                      "overwrite would write behind available buffer (1+9=10 >= 8)");

  unsigned char const* storage = b.get();
  b.trimFront(b.size_used());  // keeps the storage
  EXPECT_EQ(b.size_used(), 0u);
  EXPECT_EQ(b.get(), storage);
}

TEST(Buffer, Comparisons) {
  DynamicBuffer ab("ab"), abc("abc");
  EXPECT_EQ(ab.compare("abc", 3), -1);
  EXPECT_EQ(abc.compare("ab", 2), 1);
  EXPECT_EQ(abc.compare("abc", 3), 0);
  EXPECT_EQ(abc.compare("abd", 3), -1);
  EXPECT_EQ(ab.compareStr("abc", 3), 0);
  EXPECT_EQ(abc.compareStr("ab", 2), 0);

  struct Case {
    char const* other;
    std::size_t length;
  } const cases[] = {{"abc", 3}, {"ab", 2}, {"abcd", 4}, {"abd", 3}, {"", 0}};
  for (auto const& c : cases) {
    bool const plain = abc.equals(c.other, c.length);
    EXPECT_EQ(abc.secureEqual(c.other, c.length), plain) << c.other;
    EXPECT_EQ(abc.secureEqualLocal(c.other, c.length), plain) << c.other;
  }
  EXPECT_TRUE(abc.equals("abc", 3));
  EXPECT_FALSE(abc.equals("abcd", 4));
}

TEST(Buffer, ResizeOfViewsAndFixedBuffers) {
  FixedSizeBuffer<8, false> fixed;
  fixed.assign("abc", 3);
  fixed._resize(0, false, true);  // size 0 changes nothing
  EXPECT_EQ(fixed.size_used(), 3u);
  fixed._resize(2, true, false);
  EXPECT_EQ(text(fixed), "ab");

  ReferenceBuffer view("abcd");
  view._resize(0, false, false);
  EXPECT_EQ(view.size_used(), 4u);

  DynamicBuffer dynamic("abcd");
  dynamic._resize(0, false, true);  // frees the storage
  EXPECT_EQ(dynamic.get(), nullptr);
  EXPECT_EQ(dynamic.size_reserved(), 0u);
}

TEST(Buffer, PrintToWritesSpacedUpperCaseHex) {
  std::ostringstream os;
  PrintTo(DynamicBuffer("\x00\xAB", 2), &os);
  EXPECT_EQ(os.str(), "00 AB");
  unsigned char const ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::ostringstream os2;
  PrintTo(ReferenceBuffer(ten, 10), &os2);
  EXPECT_EQ(os2.str(), "00 01 02 03 04 05 06 07 - 08 09");

  // Longer than the text the stream wrapper holds at once: nothing is lost at its refills.
  unsigned char many[200];
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    many[i] = static_cast<unsigned char>(i);
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", i);
    if (i != 0) expected += i % 8 == 0 ? " - " : " ";
    expected += pair;
  }
  std::ostringstream os3;
  PrintTo(ReferenceBuffer(many, sizeof many), &os3);
  EXPECT_EQ(os3.str(), expected);
}
