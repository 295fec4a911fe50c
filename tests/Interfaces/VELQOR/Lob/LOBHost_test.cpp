// The handle set of a LOB host: registration, the open count, invalidation
// (status 2, the handles stay) and clearing (the handles are released); the
// trace of the handle a LOB record holds.

#include "Interfaces/VELQOR/Lob/LOBHost.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

// A read host that is never asked for anything here.
class IdleHost : public LOBReadHost {
 public:
  Connection* getLOBConnection() const noexcept override { return nullptr; }
  ConnectionItem& getLOBItem() noexcept override { std::abort(); }
  VELQOR_Retcode getLOBData(LOB&, void*, std::int64_t*, std::int64_t, std::int64_t&, bool, std::int64_t&) override {
    return VELQOR_NOT_OK;
  }
  std::int64_t getLOBLength(LOB&) override { return -1; }
  VELQOR_Retcode findInLOB(LOB&, const void*, std::int64_t, int, std::int64_t, std::int64_t&) override {
    return VELQOR_NOT_OK;
  }
};

mion::allocator& handleAllocator() { return mion::allocator::internal_global_allocator(); }

LOB* made(IdleHost& host, std::int32_t column) {
  void* memory = handleAllocator().allocate(sizeof(LOB));
  return new (memory) LOB(column, 1, VELQOR_HOSTTYPE_BLOB, LocatorID(), host, handleAllocator());
}

TEST(LOBHost, RegistersCountsInvalidatesAndClears) {
  IdleHost reads;
  LOBHost host(handleAllocator());
  LOB* first = made(reads, 1);
  LOB* second = made(reads, 2);
  LOB* third = made(reads, 3);
  host.addLOB(first);
  host.addLOB(second);
  host.addLOB(third);
  host.addLOB(first);  // once only
  host.addLOB(nullptr);
  EXPECT_EQ(host.size(), 3u);
  EXPECT_TRUE(host.checkLOB(second));
  EXPECT_FALSE(host.checkLOB(nullptr));
  EXPECT_EQ(host.getOpenLOBsCount(), 3u);

  second->close();
  EXPECT_EQ(host.getOpenLOBsCount(), 2u);
  EXPECT_EQ(LOB::checked(second), nullptr);

  // Invalid handles stay registered and are refused.
  host.invalidateLOBs();
  EXPECT_EQ(host.getOpenLOBsCount(), 0u);
  EXPECT_EQ(host.size(), 3u);
  EXPECT_EQ(first->getStatus(), LOB::Invalid);
  EXPECT_EQ(LOB::checked(first), nullptr);

  // A handle taken out is the caller's again.
  host.removeLOB(third);
  host.removeLOB(third);
  EXPECT_FALSE(host.checkLOB(third));
  EXPECT_EQ(host.size(), 2u);
  third->~LOB();
  handleAllocator().deallocate(third);

  // Cleared handles are released: no longer alive anywhere.
  const void* gone = first;
  host.clearLOBs();
  EXPECT_EQ(host.size(), 0u);
  EXPECT_EQ(LOB::checked(gone), nullptr);
  host.clearLOBs();
  // What is still registered goes with the host (the sanitizer sees a leak).
  host.addLOB(made(reads, 4));
}

// A record's handle by what it reads, or the mark of a record without one.
TEST(LOBHost, TraceOfARecordsHandle) {
  IdleHost reads;
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  LOB handle(2, 5, VELQOR_HOSTTYPE_BLOB, LocatorID(bytes, 3), reads, handleAllocator());
  struct Case {
    LOB* lob;
    const char* text;
  };
  for (const Case& c :
       {Case{nullptr, "*** NULL ***"}, Case{&handle, "COLUMN=2 ROW=5 LOCATOR=LOCATOR[010203040506070803000000:3]"}}) {
    mion::basic_ostringstream<char> os(handleAllocator());
    os << TraceLOBData{c.lob};
    EXPECT_EQ(std::string(os.str().c_str()), c.text);
  }
}

}  // namespace
}  // namespace VELQOR
