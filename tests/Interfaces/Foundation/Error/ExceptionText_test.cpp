// Runtime errors as users read them inside the library's messages: arguments
// filled in as words, never the runtime's markers or its allocator classes.
#include "Interfaces/Foundation/Error/ExceptionText.hpp"

#include <gtest/gtest.h>

#include <string>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace {

std::string plain(const mion::exception& e, unsigned long size = 512) {
  std::string buffer(size, 'x');
  const unsigned long length = VELQOR::plainErrorText(e, buffer.data(), size);
  EXPECT_EQ(buffer.c_str()[length], '\0');
  return buffer.c_str();
}

// A refusal as the process allocator reports it: size, its name and class, the alignment.
mion::bad_alloc refused(const char* reason, unsigned long size, unsigned long alignment) {
  static mion_extern::MioMallocAllocator process("MioMallocAllocator", nullptr, 0);
  mion::bad_alloc e(__FILE__, __LINE__, reason, true);
  process.addBadAllocInfo(e, size, alignment);
  return e;
}

TEST(PlainErrorText, FillsArgumentsInAsWords) {
  mion::exception systemCall(__FILE__, __LINE__, Network__ERR_NETWORK_SYSTEM_CALL_FAILED());
  systemCall << mion::msgarg_text("call", "connect") << mion::message_argument<int>("sysrc", 111)
             << mion::msgarg_text("sysmsg", "Connection refused");
  mion::exception extra(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
  extra << mion::msgarg_text("host", "db1:30015");
  mion::exception unnamed(__FILE__, __LINE__, 1, "Open failed");
  unnamed << mion::msgarg_text("", "try again later ");
  struct Case {
    const char* name;
    mion::exception error;
    const char* expected;
  } cases[] = {
      {"allocation", refused("", 144, 1), "Allocation failed (144 bytes)"},
      {"aligned allocation", refused("", 200, 64), "Allocation failed (200 bytes)"},
      {"allocation with a reason", refused("std::bad_alloc", 16, 1), "Allocation failed std::bad_alloc (16 bytes)"},
      // Its host placeholder without an argument.
      {"placeholder left empty", systemCall, "System call 'connect' failed, rc=111:Connection refused"},
      {"argument the template does not name", extra, "Socket closed by peer"},
      {"argument without a name", unnamed, "Open failed. try again later"},
      {"no error", mion::exception(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.error), c.expected) << c.name;
}

// A text cut to its buffer ends at a character's start and is terminated.
TEST(PlainErrorText, CutsAtACharactersStart) {
  mion::exception e(__FILE__, __LINE__, 1, "Cannot open $file$");
  e << mion::msgarg_text("file", "\xC3\xA4\xC3\xA4");  // two two-byte characters
  EXPECT_EQ(plain(e, 16), "Cannot open \xC3\xA4");     // 12 + 2 bytes; the next does not fit whole
  EXPECT_EQ(plain(e, 15), "Cannot open \xC3\xA4");
  EXPECT_EQ(plain(e, 14), "Cannot open ");
  EXPECT_EQ(VELQOR::plainErrorText(e, nullptr, 0), 0u);
  // Nothing follows a cut text: no piece of an unnamed argument after it.
  e << mion::msgarg_text("", "try again later");
  EXPECT_EQ(plain(e, 14), "Cannot open ");
  EXPECT_EQ(plain(e, 16), "Cannot open \xC3\xA4");
}

}  // namespace
