/*
 * Checks how a context picks measurements out of a reply segment, accumulates them and resets
 * them. The tests build a reply whose part holds one line of BIGINT options, pass its segment to
 * retrieveWorkloadReplayContext and read the values back by getter or by index. The flag after the
 * segment selects replacing (false) or adding (true). Request status and server processing time
 * describe the latest reply and are replaced in both modes, whereas operator += sums the server
 * processing time too.
 */
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"

#include <gtest/gtest.h>

#include "Interfaces/VELQOR/Packet/ReplyBuilder.hpp"

namespace {

using namespace reply_test;
using VELQOR::WorkloadReplayContext;

// One line holding the given BIGINT options.
Bytes measurements(std::initializer_list<std::pair<unsigned char, long long>> options) {
  Bytes b;
  // The line starts with its option count, so the count has to match the number of options
  // appended below.
  appendLineStart(b, static_cast<short>(options.size()));
  for (const auto& [key, value] : options) appendBigIntOption(b, key, value);
  return b;
}

TEST(WorkloadReplayContext, InitialAndClearedValues) {
  WorkloadReplayContext context;
  for (int i = 0; i < WorkloadReplayContext::ValueCount; ++i) {
    const auto value = WorkloadReplayContext::Value(i);
    // Request status is the one value with a special start, NotSet, so that a status of 0 can be
    // told from no status; the others start at 0.
    EXPECT_EQ(context.get(value), value == WorkloadReplayContext::RequestStatus ? WorkloadReplayContext::NotSet : 0);
  }
  ReplyBuilder reply(5);
  // Key 4 carries the CPU time, 16 the request status and 17 the server processing time.
  reply.part(PartKindEnum::WorkloadReplayContext, measurements({{4, 7}, {16, 3}, {17, 9}}));
  context.retrieveWorkloadReplayContext(reply.segment(), false);
  context.clear();
  EXPECT_EQ(context.getCpuTime(), 0);
  EXPECT_EQ(context.getServerProcessingTime(), 0);
  EXPECT_EQ(context.getWorkloadReplayRequestStatus(), WorkloadReplayContext::NotSet);
}

// Clearing a cleared context does nothing: every change must make the next clear count.
TEST(WorkloadReplayContext, EveryChangeIsClearedAgain) {
  ReplyBuilder reply(5);
  reply.part(PartKindEnum::WorkloadReplayContext, measurements({{4, 7}, {16, 3}, {17, 9}}));
  WorkloadReplayContext measured;
  measured.retrieveWorkloadReplayContext(reply.segment(), false);
  const auto expectCleared = [](const WorkloadReplayContext& context) {
    EXPECT_EQ(context.getCpuTime(), 0);
    EXPECT_EQ(context.getServerProcessingTime(), 0);
    EXPECT_EQ(context.getWorkloadReplayRequestStatus(), WorkloadReplayContext::NotSet);
  };
  WorkloadReplayContext context;
  // Puts the context into the cleared state first, so the clear after the next retrieve has an
  // effect only if the retrieve marked the context as changed.
  context.clear();
  context.retrieveWorkloadReplayContext(reply.segment(), false);
  context.clear();
  expectCleared(context);
  // Accumulates onto zeros, which gives the following call something to wipe out.
  context.retrieveWorkloadReplayContext(reply.segment(), true);
  // A reply known to carry no part replaces the values as a walk finding none does.
  context.retrieveWorkloadReplayContext(reply.segment(), false, false);
  expectCleared(context);
  // Adding into a cleared context is a change as well: 0 + 7 gives a CPU time of 7, and the next
  // clear must bring it back to 0.
  context += measured;
  EXPECT_EQ(context.getCpuTime(), 7);
  context.clear();
  expectCleared(context);
  const WorkloadReplayContext copied = measured;
  // Assignment over a cleared context must bring the changed state along with the values, or the
  // clear that follows would be skipped.
  context = copied;
  context.clear();
  expectCleared(context);
}

TEST(WorkloadReplayContext, ReplaceAndAccumulate) {
  ReplyBuilder reply(5);
  reply.part(PartKindEnum::WorkloadReplayContext, measurements({{4, 7}, {17, 20}}));
  WorkloadReplayContext context;
  context.retrieveWorkloadReplayContext(reply.segment(), false);
  EXPECT_EQ(context.getCpuTime(), 7);
  EXPECT_EQ(context.getWaitTime(), 0);
  EXPECT_EQ(context.getServerProcessingTime(), 20);
  // Reading the same reply again in adding mode doubles the CPU time, 7 + 7 = 14.
  context.retrieveWorkloadReplayContext(reply.segment(), true);
  EXPECT_EQ(context.getCpuTime(), 14);
  // Status and server processing time are replaced, never summed here.
  EXPECT_EQ(context.getServerProcessingTime(), 20);

  ReplyBuilder without(5);
  without.part(PartKindEnum::StatementContext, Bytes{});
  // With no matching part, adding mode keeps the sum of 14 but still resets status and server
  // processing time, since those belong to the reply just read.
  context.retrieveWorkloadReplayContext(without.segment(), true);
  EXPECT_EQ(context.getCpuTime(), 14);
  EXPECT_EQ(context.getServerProcessingTime(), 0);
  EXPECT_EQ(context.getWorkloadReplayRequestStatus(), WorkloadReplayContext::NotSet);
  // In replacing mode a missing part zeroes the sums too.
  context.retrieveWorkloadReplayContext(without.segment(), false);
  EXPECT_EQ(context.getCpuTime(), 0);
}

TEST(WorkloadReplayContext, EveryKeyLaterPartsAndCutValues) {
  Bytes all;
  appendLineStart(all, 14);
  // Covers the keys 4 to 17, which are the 14 options announced above, each with the value 100 +
  // key, so a mixed-up key shows in the result.
  for (unsigned char key = 4; key <= 17; ++key) appendBigIntOption(all, key, 100 + key);
  ReplyBuilder reply(5);
  reply.part(PartKindEnum::WorkloadReplayContext, all);
  reply.part(PartKindEnum::WorkloadReplayContext, measurements({{5, 1}}));  // a later part wins
  WorkloadReplayContext context;
  context.retrieveWorkloadReplayContext(reply.segment(), false);
  for (int i = 0; i < WorkloadReplayContext::ValueCount; ++i) {
    // Value index i belongs to key 4 + i, hence 104 + i. WaitTime is key 5, which the second part
    // overwrites with 1.
    const long long expected = i == WorkloadReplayContext::WaitTime ? 1 : 104 + i;
    EXPECT_EQ(context.get(WorkloadReplayContext::Value(i)), expected) << i;
  }

  // Key 9 whose value bytes end early counts as 0.
  Bytes cut = measurements({{9, 55}});
  // Drops the last three bytes of the value while the option count and key stay intact. The
  // context still holds 109 for key 9 from the read before, so a result of 0 shows that the old
  // value was replaced.
  cut.erase(cut.end() - 3, cut.end());
  ReplyBuilder short_(5);
  short_.part(PartKindEnum::WorkloadReplayContext, cut);
  context.retrieveWorkloadReplayContext(short_.segment(), false);
  EXPECT_EQ(context.getLockWaitDuration(), 0);
}

TEST(WorkloadReplayContext, SumKeepsTheOtherStatus) {
  ReplyBuilder a(5);
  a.part(PartKindEnum::WorkloadReplayContext, measurements({{4, 2}, {16, 3}, {17, 10}}));
  ReplyBuilder b(5);
  b.part(PartKindEnum::WorkloadReplayContext, measurements({{4, 5}, {16, 5}, {17, 1}}));
  WorkloadReplayContext first;
  WorkloadReplayContext second;
  first.retrieveWorkloadReplayContext(a.segment(), false);
  second.retrieveWorkloadReplayContext(b.segment(), false);
  // The right operand's status wins, 5 over 3, while CPU time (2 + 5) and server processing time
  // (10 + 1) are summed.
  first += second;
  EXPECT_EQ(first.getCpuTime(), 7);
  EXPECT_EQ(first.getWorkloadReplayRequestStatus(), 5);
  EXPECT_EQ(first.getServerProcessingTime(), 11);
}

}  // namespace
