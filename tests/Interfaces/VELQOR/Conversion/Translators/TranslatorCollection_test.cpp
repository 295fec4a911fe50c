// The collection's arrays grow geometrically: a statement of tens of
// thousands of parameters adds its translators with a number of allocations
// that grows with the logarithm of their count, not one (and a copy of the
// arrays) per translator.
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTestSupport.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR::Conversion {
namespace {

// Counts the blocks it hands out.
class CountingAllocator : public mion::allocator {
 public:
  void release() override {}
  void addReference() override {}
  const mion::allocator_statistics& getStatistics() const override { std::abort(); }
  const char* getName() const override { return "CountingAllocator"; }
  void* allocateNoThrowImpl(unsigned long size, const void*) noexcept override {
    ++allocations;
    return std::malloc(size);
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long, const void* hint) noexcept override {
    return allocateNoThrowImpl(size, hint);
  }
  void deallocateImpl(void* p, const void*) noexcept override { std::free(p); }
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}

  int allocations = 0;
};

TEST(TranslatorCollection, AddGrowsItsArraysGeometrically) {
  testing::RecordingItem item;
  Translator translator(item);
  for (const int count : {1, 2, 3, 1000, 32768}) {
    SCOPED_TRACE(count);
    CountingAllocator allocator;
    TranslatorCollection collection(allocator);
    collection.setTranslatorsNotOwned();
    for (int i = 0; i < count; ++i) collection.add(&translator);
    ASSERT_EQ(collection.size(), count);
    EXPECT_EQ(collection.translators()[count - 1], &translator);
    EXPECT_EQ(static_cast<unsigned>(collection.typeCodes()[count - 1]), unsigned(translator.typeCode));
    // Two arrays, each grown about log2(count) times.
    int doublings = 1;
    while ((1 << doublings) < count) ++doublings;
    EXPECT_LE(allocator.allocations, 2 * (doublings + 1));
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
