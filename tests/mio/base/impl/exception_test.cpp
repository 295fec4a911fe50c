/*
 * Exercises the exception handle, which refers to a shared block of errors and arguments. Copies
 * share that block, appending links another exception's block behind it, and a chain that ends
 * without being looked at is reported to the host hooks. The tests watch this through a counting
 * allocator, whose live count must fall back to 0, and through handlers that record error numbers.
 * Many put the exceptions into an inner block so that they have ended before the counts are
 * checked. The later tests cover throwing, registration on a thread and copying into a holder.
 */
#include "mio/base/impl/exception.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace {

// Each definition is reached through a function named from the first two parts, such as
// CoreTest__ERR_EXC(). Names between dollar signs are the places where arguments of that name go.
MION_DEFINE_ERROR(CoreTest, ERR_EXC, 1999101, "Value $V$ of $N$")
MION_DEFINE_ERROR(CoreTest, ERR_OTHER, 1999102, "Other $W$")

using coretest::CountingAllocator;
using coretest::expanded;
using coretest::RecordingHandlers;

TEST(Exception, CarriesDefinitionPositionAndArguments) {
  // Comes before the exceptions because locals end in reverse order: the handlers must still be
  // installed when an exception ends and may report itself.
  RecordingHandlers hooks;
  mion::exception e(__FILE__, 42, CoreTest__ERR_EXC());
  e << mion::message_argument<int>("V", -7) << mion::msgarg_text("N", "name");
  EXPECT_EQ(e.error_no(), 1999101);
  EXPECT_TRUE(e.is_identified_by(CoreTest__ERR_EXC()));
  EXPECT_FALSE(e.is_identified_by(CoreTest__ERR_OTHER()));
  EXPECT_EQ(e.line(), 42);
  EXPECT_STREQ(e.file().get(), "tests/mio/base/impl/exception_test.cpp");  // shortened below the source root
  EXPECT_STREQ(e.what(), "Value $V$ of $N$");                              // template, unexpanded
  EXPECT_EQ(expanded(e), "Value -7 of name");
  EXPECT_STREQ(e.get_msgarg_by_name("V"), "-7");
  // An unknown, empty or null name answers an empty string, not a null pointer, so callers can use
  // the result directly.
  EXPECT_STREQ(e.get_msgarg_by_name("missing"), "");
  EXPECT_STREQ(e.get_msgarg_by_name(""), "");
  EXPECT_STREQ(e.get_msgarg_by_name(nullptr), "");
}

TEST(Exception, CopiesShareOneChain) {
  CountingAllocator a;
  {
    RecordingHandlers hooks;
    mion::exception e(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    EXPECT_EQ(a.live(), 1);
    mion::exception copy(e);
    EXPECT_TRUE(copy == e);
    EXPECT_EQ(a.live(), 1);  // no text copied
    copy << mion::msgarg_text("N", "added through the copy");
    EXPECT_STREQ(e.get_msgarg_by_name("N"), "added through the copy");
    // Same allocator and same definition, but a block of its own. Equality asks whether two
    // handles share a chain and does not compare contents.
    mion::exception other(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    EXPECT_TRUE(other != e);
  }
  EXPECT_EQ(a.live(), 0);
}

TEST(Exception, ForgottenHookSeesAnUnlookedChainOnce) {
  RecordingHandlers hooks;
  {
    mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
    // Two handles on one chain must give one report, made when the last of them has gone.
    mion::exception copy(e);
  }
  EXPECT_EQ(hooks.forgotten, std::vector<int>{1999101});

  // Each of these calls, made alone, must be enough to keep the chain from being reported as
  // forgotten. They all work on a const exception.
  struct Case {
    const char* what;
    void (*look)(const mion::exception&);
  } looks[] = {
      {"dump", [](const mion::exception& e) { e.dump(); }},
      {"begin", [](const mion::exception& e) { (void)e.begin(); }},
      {"get_msgarg_by_name", [](const mion::exception& e) { (void)e.get_msgarg_by_name("V"); }},
      {"mark_processed", [](const mion::exception& e) { e.mark_processed(); }},
  };
  for (const Case& c : looks) {
    // Drops the entry left by the first part of the test, so that each case is judged by itself.
    hooks.forgotten.clear();
    {
      mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
      c.look(e);
    }
    EXPECT_TRUE(hooks.forgotten.empty()) << c.what;
  }
  // This list is not cleared in the loop, so its single entry also shows that the other three
  // calls do not tell the caught hook.
  EXPECT_EQ(hooks.caught, std::vector<int>{1999101});  // from dump
}

TEST(Exception, NewHolderOrArgumentClearsProcessed) {
  RecordingHandlers hooks;
  {
    mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
    e.mark_processed();
    // An argument added after the mark makes the chain news again, so the earlier look no longer
    // counts.
    e << mion::message_argument<int>("V", 1);
    EXPECT_FALSE(e.is_processed());
    e.mark_processed();
    // The mark belongs to the shared chain. Making a second handle clears it for the first one
    // too, and as nobody looks afterwards, one forgotten report follows.
    mion::exception copy(e);
    EXPECT_FALSE(e.is_processed());
  }
  EXPECT_EQ(hooks.forgotten.size(), 1u);
}

TEST(Exception, AssignmentMarksTheOldChainProcessed) {
  RecordingHandlers hooks;
  {
    mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
    mion::exception f(__FILE__, __LINE__, CoreTest__ERR_OTHER());
    // Lets go of the chain with 1999101, which nobody has looked at, and still no report may
    // follow. Both handles then share the chain of f, so the one dump below covers them.
    e = f;
    EXPECT_EQ(e.error_no(), 1999102);
    e.dump();
  }
  EXPECT_TRUE(hooks.forgotten.empty());
}

TEST(Exception, WithoutMemoryTheHandleAnswersFromItsOwnFields) {
  RecordingHandlers hooks;
  CountingAllocator a;
  // Set before the construction, so that even the block for the chain cannot be allocated and the
  // handle is left with number, file and line.
  a.refuse = true;
  mion::exception e(a, "src/x.cpp", 7, CoreTest__ERR_EXC());
  e << mion::msgarg_text("N", "ignored") << mion::error_message(__FILE__, 1, 2, "ignored");
  mion::exception other(__FILE__, __LINE__, CoreTest__ERR_OTHER());
  e << other;
  // The append had no chain to go to, so this exception still stands alone. Without the dump it
  // would turn up in the forgotten list checked at the end.
  other.dump();
  EXPECT_FALSE(e.has_chain());
  EXPECT_EQ(e.error_no(), 1999101);
  EXPECT_EQ(e.line(), 7);
  EXPECT_STREQ(e.get_msgarg_by_name("N"), "");
  EXPECT_TRUE(e.begin() == mion::exception::end());
  const std::string w = e.what();
  // The fallback text pads its fields. The number fills 12 places behind "exception: no.", the
  // file name ends at index 91, and the line number fills 6 places with its last digit at index
  // 98.
  ASSERT_EQ(w.size(), 164u);
  EXPECT_EQ(w.substr(0, 27), "exception: no.     1999101 ");
  EXPECT_EQ(w.substr(83, 17), "src/x.cpp:     7)");
  EXPECT_EQ(w.substr(98), "7). No further info because of bad allocation in exception object.");
  EXPECT_TRUE(hooks.forgotten.empty());
}

TEST(Exception, EmptyHandles) {
  // A null data pointer and default construction must lead to the same state: no chain, number -2
  // and line -1.
  mion::exception fromNull(static_cast<mion::exception_data*>(nullptr));
  mion::exception empty;
  for (const mion::exception* e : {&fromNull, &empty}) {
    EXPECT_EQ(e->error_no(), -2);
    EXPECT_EQ(e->line(), -1);
    EXPECT_STREQ(e->file().get(), "UNDEFINED FILE NAME");
    EXPECT_FALSE(e->is_processed());
    EXPECT_FALSE(*e == *e);  // equality needs a chain
  }
}

TEST(Exception, ArgumentFailureStopsFurtherAttachments) {
  RecordingHandlers hooks;
  CountingAllocator a;
  mion::exception e(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
  e << mion::message_argument<int>("V", 1);
  // The chain exists by now, so what fails is the memory for one argument.
  a.refuse = true;
  e << mion::msgarg_text("N", "lost");
  a.refuse = false;
  // Memory is available again, but the failure sticks: the error keeps status 1, and neither a
  // later argument nor a later message is attached.
  e << mion::msgarg_text("N", "also ignored") << mion::error_message(__FILE__, 1, 5, "ignored too");
  EXPECT_EQ(e.begin().status(), 1);
  EXPECT_STREQ(e.get_msgarg_by_name("N"), "");
  int errors = 0;
  for (mion::message_iterator it = e.begin(); it != mion::exception::end(); ++it) ++errors;
  EXPECT_EQ(errors, 1);
}

TEST(Exception, AppendedMessagesFollowInOrderAndTakeLaterArguments) {
  CountingAllocator a;
  {
    mion::exception e(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    // The third argument is the error number, so 11 and 21 are the numbers read back below.
    e << mion::error_message(__FILE__, 10, 11, "second $W$") << mion::error_message(__FILE__, 20, 21, "third");
    e << mion::msgarg_text("W", "w");  // goes to the last error
    std::vector<int> numbers;
    for (mion::message_iterator it = e.begin(); it != mion::exception::end(); ++it) numbers.push_back(it.error_no());
    EXPECT_EQ(numbers, (std::vector<int>{1999101, 11, 21}));
    EXPECT_STREQ(e.get_msgarg_by_name("W"), "");  // only first errors are searched
    EXPECT_EQ(e.error_no(), 1999101);
  }
  EXPECT_EQ(a.live(), 0);
}

TEST(Exception, AppendingAnotherExceptionKeepsItsErrorsAlive) {
  RecordingHandlers hooks;
  CountingAllocator a;
  {
    mion::exception outer(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    {
      mion::exception inner(a, __FILE__, __LINE__, CoreTest__ERR_OTHER());
      inner << mion::msgarg_text("W", "inner value");
      // Links the existing block instead of copying it, so the live count stays at 3.
      outer << inner;
      EXPECT_EQ(a.live(), 3);  // two blocks and one argument
    }
    EXPECT_EQ(a.live(), 3);  // inner's block now belongs to outer's chain
    EXPECT_STREQ(outer.get_msgarg_by_name("W"), "inner value");
    mion::exception next = outer.get_next();
    EXPECT_EQ(next.error_no(), 1999102);
    // The appended block is the last of the chain. Asking for its successor gives an empty handle,
    // which answers -2.
    EXPECT_EQ(next.get_next().error_no(), -2);
  }
  EXPECT_EQ(a.live(), 0);
  EXPECT_TRUE(hooks.forgotten.empty());
}

TEST(Exception, AppendedBlockStillHeldOutlivesItsPredecessor) {
  RecordingHandlers hooks;
  CountingAllocator a;
  // Declared outside the block below, so this handle still holds its data when the chain it was
  // appended to ends.
  mion::exception inner(a, __FILE__, __LINE__, CoreTest__ERR_OTHER());
  {
    mion::exception outer(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    outer << inner;
    outer.dump();
  }
  // Of two blocks one is left. The end of the outer chain gave up its hold on the appended block
  // but did not free it.
  EXPECT_EQ(a.live(), 1);
  EXPECT_EQ(inner.error_no(), 1999102);
  mion::exception again(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
  again << inner;  // heads its own chain again, so it can be appended anew
  EXPECT_STREQ(again.get_next().what(), "Other $W$");
  again.dump();
  inner.dump();
}

TEST(Exception, AppendRefusals) {
  RecordingHandlers hooks;
  CountingAllocator a;
  mion::exception a1(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
  mion::exception a2(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
  mion::exception b(a, __FILE__, __LINE__, CoreTest__ERR_OTHER());
  // A block linked behind itself would form a ring, and a walk from begin() would not reach the
  // end.
  a1 << a1;  // itself
  mion::exception shared(a1);
  a1 << shared;  // same block
  a1 << b;
  a2 << b;  // b already belongs to a1's chain
  // A refused append raises nothing and leaves its target as it was. The first handle keeps the
  // follower it got, and the second still has none, which reads as -2.
  EXPECT_EQ(a1.get_next().error_no(), 1999102);
  EXPECT_EQ(a2.get_next().error_no(), -2);
  for (auto* e : {&a1, &a2, &b}) e->dump();
}

TEST(Exception, ConcurrentCopiesOnManyThreadsFreeOnce) {
  CountingAllocator a;
  {
    RecordingHandlers hooks;
    mion::exception e(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&e] {
        // Two copies a round, 2000 rounds and 8 threads make 32000 handles that come and go on one
        // block. A miscounted holder would free the block too early or leave it live at the end.
        for (int i = 0; i < 2000; ++i) {
          mion::exception c(e);
          mion::exception d = c;
        }
      });
    // The threads use the exception by reference, so they must be finished before it goes out of
    // scope.
    for (auto& t : threads) t.join();
    e.dump();
  }
  EXPECT_EQ(a.live(), 0);
}

TEST(Exception, TThrowThrowsTheDynamicClassAndAbortsNever) {
  mion::runtime_error r(__FILE__, __LINE__, CoreTest__ERR_EXC());
  const mion::exception& base = r;
  try {
    // The static type here is the base class. If a plain base object were thrown, the handler
    // below would not match and the test would fail with an escaped exception.
    mion::tThrow(base);
  } catch (const mion::runtime_error& e) {
    // Equality proves that the thrown copy shares the chain of the original, so the dump counts
    // for both.
    EXPECT_TRUE(e == r);
    e.dump();
  }
}

TEST(Exception, RaisingIdiomKeepsErrno) {
  auto raise = [] {
    errno = EACCES;
    int saved = errno;
    mion::runtime_error e(__FILE__, __LINE__, CoreTest__ERR_EXC());
    // Constructing the exception allocates and may change errno, hence the save and restore around
    // it. The steps after this one, attaching arguments and throwing, must leave errno alone by
    // themselves.
    errno = saved;
    // The largest 64-bit unsigned value; it would print as -1 if it were treated as signed on the
    // way.
    e << mion::message_argument<unsigned long long>("V", 18446744073709551615ULL) << mion::msgarg_text("N", "n");
    mion::tThrow(e);
  };
  try {
    raise();
  } catch (const mion::exception& e) {
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(expanded(e), "Value 18446744073709551615 of n");
  }
}

}  // namespace

namespace {

// A host that keeps registered exceptions (the built-in handlers keep none).
struct RegisteringHandlers : coretest::RecordingHandlers {
  // The exception registered last, or null. Older ones are reached from it through
  // get_next_registered, so one pointer is enough for the host.
  const mion::exception* top = nullptr;
  void register_exception(const mion::exception* e) override { top = e; }
  void unregister_exception(const mion::exception*) override { top = nullptr; }
  const mion::exception* get_registered_exception() override { return top; }
};

TEST(ExceptionRegistration, LinksAndUnlinksOnTheThread) {
  RegisteringHandlers hooks;
  mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
  mion::exception f(__FILE__, __LINE__, CoreTest__ERR_OTHER());
  e.register_on_thread();
  f.register_on_thread();
  EXPECT_EQ(mion::exception::get_first_registered(), &f);
  EXPECT_EQ(f.get_next_registered(), &e);
  // The host's pointer still names the other exception. Removing this one is a matter of the links
  // between the objects.
  e.unregister_on_thread();  // cut out of the middle
  EXPECT_EQ(f.get_next_registered(), nullptr);
  f.unregister_on_thread();
  EXPECT_EQ(hooks.top, nullptr);
  EXPECT_TRUE(hooks.unhandled.empty());
  e.dump();
  f.dump();
}

TEST(ExceptionRegistration, TheThrownCopyTakesThePlaceOfTheOriginal) {
  RegisteringHandlers hooks;
  try {
    mion::runtime_error e(__FILE__, __LINE__, CoreTest__ERR_EXC());
    // The local exception ends while the stack unwinds, so the copy in flight has to be the
    // registered one by then.
    mion::tThrow(e);
  } catch (const mion::runtime_error& caught) {
    // Compares addresses, which works because the handler catches by reference; a catch by value
    // would make one more object.
    EXPECT_EQ(hooks.top, &caught);
    EXPECT_EQ(caught.get_next_registered(), nullptr);
    caught.dump();
  }
  EXPECT_EQ(hooks.top, nullptr);  // the caught object unregistered when it ended
  EXPECT_TRUE(hooks.unhandled.empty());
}

TEST(ExceptionRegistration, AnObjectMissingFromTheThreadIsReported) {
  RegisteringHandlers hooks;
  mion::exception e(__FILE__, __LINE__, CoreTest__ERR_EXC());
  e.register_on_thread();
  hooks.top = nullptr;  // the host lost it
  e.unregister_on_thread();
  // The hook is told the number of the exception that could not be found. The problem itself is a
  // separate exception with its own number, seen in the next check.
  EXPECT_EQ(hooks.unhandled, std::vector<int>{1999101});
  EXPECT_EQ(hooks.forgotten, std::vector<int>{1000004});  // the problem report, never looked at
  EXPECT_EQ(e.get_next_registered(), nullptr);
  e.dump();
}

}  // namespace

#include "mio/base/impl/auto_object.hpp"

namespace {

TEST(Exception, CopyIntoAHolderReplacesItsObject) {
  CountingAllocator a;
  {
    mion::auto_object<mion::exception> holder;
    mion::exception first(a, __FILE__, __LINE__, CoreTest__ERR_EXC());
    mion::exception second(a, __FILE__, __LINE__, CoreTest__ERR_OTHER());
    // The copy is built inside the holder, and the returned pointer refers to that object, so it
    // is valid as long as the holder keeps it.
    mion::exception* held = first.copy(holder);
    EXPECT_EQ(holder.get(), held);
    EXPECT_TRUE(*held == first);
    EXPECT_EQ(held->get_next_registered(), nullptr);
    // Replacing the object must release the first copy's hold on its chain; otherwise the live
    // count would not return to 0 below.
    second.copy(holder);  // the first copy ends in place
    EXPECT_EQ(holder->error_no(), 1999102);
    first.dump();
    second.dump();
  }
  EXPECT_EQ(a.live(), 0);
}

}  // namespace
