/*
 * Checks the two outputs of the log calls: a "***LOG" line in the trace target chosen with
 * CTrcSetFpTf, and a 64-byte record passed to the hook installed with CTrcHookRslg. The fixture
 * saves one source location, which the following messages carry, and collects hook calls in a
 * shared vector. Tests clear that vector before each call they want to inspect.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "flat/zyrstr.hpp"
#include "krn/dptrc/dptrace.hpp"
#include "krn/dptrc/dptrace_fixture.hpp"

namespace {

using namespace dptrctest;

struct Record {
  char kind;
  std::string id;
  std::string bytes;
};
// At namespace scope because the hook is a plain function and has no other way to reach it.
std::vector<Record> records;

class KernelTraceLog : public KernelTrace {
 protected:
  void SetUp() override {
    KernelTrace::SetUp();
    records.clear();
    CTrcSaveLocation("/x/logger.cpp", 321);
    CTrcHookRslg(
        nullptr,
        [](int kind, const char* id, const char* record) {
          // Exactly 64 bytes are copied, with no search for a terminator, so padding blanks are
          // part of the comparison.
          records.push_back({char(kind), id, std::string(record, 64)});
        },
        strfcpy);
  }
  // Hook and trace target are global settings; both are removed before the base fixture shuts the
  // trace down.
  void TearDown() override {
    CTrcHookRslg(nullptr, nullptr, nullptr);
    CTrcSetFpTf(nullptr);
    KernelTrace::TearDown();
  }
};

// The id is cut to three characters and right-aligned, and runs of blanks shrink to one. DpELogFun
// cuts its text from 150 to 99 characters, while DpELogErr keeps all 120.
TEST_F(KernelTraceLog, LogLinesInTheTraceFile) {
  CTrcSetFpTf(fp_);
  DpELog("ABCD", "a  b   c %d", 1);
  DpELogFun("X", "t1", "t2", "%s", std::string(150, 'm').c_str());
  DpELogErr(fp_, "Q", "%s", std::string(120, 'n').c_str());
  EXPECT_EQ(
      "***LOG ABC=> a b c 1 [logger.cpp   321]\n"
      "***LOG   X=> t1, t2 (" +
          std::string(99, 'm') +
          ") [logger.cpp   321]\n"
          "***LOG   Q=> " +
          std::string(120, 'n') + " [logger.cpp   321]\n",
      Written());

  void* off = Comp('z');
  // A target component at level 0 suppresses the line.
  static_cast<CTRC_COMP_ADM*>(off)->level = 0;
  CTrcSetFpTf(off);
  DpELog("ABC", "not written");
  void* on = Comp('y');
  static_cast<CTRC_COMP_ADM*>(on)->indent = 1;
  CTrcSetFpTf(on);
  DpELog("ABC", "written");
  // Indentation 1 adds two blanks after the "Y  " prefix.
  EXPECT_NE(std::string::npos, Written().find("Y    ***LOG ABC=> written [logger.cpp   321]\n"));
  EXPECT_EQ(std::string::npos, Written().find("not written"));
}

TEST_F(KernelTraceLog, SystemLogRecords) {
  std::string const location = "logger.c321 ";
  // The location takes 12 bytes, so 52 + 12 = 64 still fits and gives kind 'l'. From 53 on the
  // kind is a blank and the record starts with message text only.
  struct Case {
    std::size_t length;
    char kind;
  } const cases[] = {{52, 'l'}, {53, ' '}, {99, ' '}};
  for (auto const& c : cases) {
    records.clear();
    std::string const message(c.length, 'm');
    // Logging must leave the caller's errno as it was.
    errno = 77;
    DpSLog("L1", "%s", message.c_str());
    EXPECT_EQ(77, errno);
    ASSERT_EQ(1U, records.size());
    EXPECT_EQ(c.kind, records[0].kind) << c.length;
    EXPECT_EQ("L1", records[0].id);
    if (c.kind == 'l')
      EXPECT_EQ(message + "logger.c321 ", records[0].bytes);
    else
      EXPECT_EQ(message.substr(0, 64) + std::string(64 - std::min<std::size_t>(64, c.length), ' '), records[0].bytes);
  }

  records.clear();
  // The two short texts take 7 bytes each, cut or padded: 38 + 7 + 7 + 12 = 64. One more message
  // byte drops both texts, and 13 blanks fill the gap.
  DpSLogFun("F", "text1long", "t2", "%s", std::string(38, 'f').c_str());
  ASSERT_EQ(1U, records.size());
  EXPECT_EQ('m', records[0].kind);
  EXPECT_EQ(std::string(38, 'f') + "text1lot2     logger.c321 ", records[0].bytes);
  records.clear();
  DpSLogFun("F", "t1", "t2", "%s", std::string(39, 'f').c_str());
  ASSERT_EQ(1U, records.size());
  EXPECT_EQ('l', records[0].kind);
  EXPECT_EQ(std::string(39, 'f') + std::string(13, ' ') + "logger.c321 ", records[0].bytes);

  records.clear();
  DpSLogErr(fp_, "E", "%s", "bad");
  ASSERT_EQ(1U, records.size());
  EXPECT_EQ(' ', records[0].kind);
  EXPECT_EQ(std::string("badlogger.cpp  321"), records[0].bytes.substr(0, 18));

  CTrcHookRslg(nullptr, nullptr, nullptr);
  records.clear();
  DpSLog("L1", "nothing");
  EXPECT_TRUE(records.empty());
}

}  // namespace
