/*
 * Pins down how trace levels, active lists, level hooks and indentation react to the switching and
 * parameter calls. The fixture registers three components before each test; a test sets their
 * levels, calls the API, and reads back the component records, the reported state and the text in
 * the trace file. The global ct_level works together with the component levels: a hook or level
 * query sees the smaller of the two, so the switching tests set both beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krn/dptrc/dptrace.hpp"
#include "krn/dptrc/dptrace_fixture.hpp"

namespace {

using namespace dptrctest;

// A handle is an untyped pointer to the component record, so the cast holds only for component
// handles, never for the file handle fp_.
int LevelOf(void* handle) { return static_cast<CTRC_COMP_ADM*>(handle)->level; }

class KernelTraceLevels : public KernelTrace {
 protected:
  void SetUp() override {
    KernelTrace::SetUp();
    a_ = Comp('a');
    b_ = Comp('b');
    e_ = Comp('e');
  }
  // Returning std::string copies the list before the local buffer goes away.
  std::string Active() {
    char buffer[2010];
    return CTrcActComps(buffer);
  }
  // Plain assignments to the records: no hook runs and nothing is printed, so a test can prepare a
  // state without leaving traces of it in the output.
  void Levels(int a, int b, int e) {
    static_cast<CTRC_COMP_ADM*>(a_)->level = a;
    static_cast<CTRC_COMP_ADM*>(b_)->level = b;
    static_cast<CTRC_COMP_ADM*>(e_)->level = e;
  }
  void* a_ = nullptr;
  void* b_ = nullptr;
  void* e_ = nullptr;
};

// Every row starts from component levels 1, 1, 1 and global level 2. With flags 3 the listed
// letters are switched on and the rest off, so "ab" leaves e at 0. Flag 1 alone raises only the
// listed ones, and flag 2 alone lowers them: "a" takes level 1 to 0, while "A" leaves it at 1.
// Upper case gives level 3, but with 0x81 component a takes the passed level 5. A level of -1
// keeps the global level.
TEST_F(KernelTraceLevels, SwitchByLetters) {
  struct Case {
    const char* letters;
    int flags;
    int level;
    int rc;
    int a, b, e;
    int global;
  } const cases[] = {
      {"All", 3, -1, 0, 3, 3, 3, 2},  {"all", 3, -1, 0, 1, 1, 1, 2},  {"Allall", 3, -1, -1, 3, 3, 3, 2},
      {"All", 1, -1, -1, 1, 1, 1, 2}, {"all", 2, -1, -1, 1, 1, 1, 2}, {"ab", 3, 2, 0, 1, 1, 0, 2},
      {"A", 0x81, 5, 0, 5, 1, 1, 5},  {"a", 2, -1, 0, 0, 1, 1, 2},    {"A", 2, -1, 0, 1, 1, 1, 2},
      {"E", 1, 4, 0, 1, 1, 3, 4},     {nullptr, 1, 3, 0, 1, 1, 1, 3},
  };
  for (auto const& c : cases) {
    Levels(1, 1, 1);
    ct_level = 2;
    EXPECT_EQ(c.rc, CTrcSwitch(c.letters, c.flags, c.level, nullptr, nullptr)) << c.letters;
    EXPECT_EQ(c.a, LevelOf(a_)) << (c.letters ? c.letters : "-");
    EXPECT_EQ(c.b, LevelOf(b_)) << (c.letters ? c.letters : "-");
    EXPECT_EQ(c.e, LevelOf(e_)) << (c.letters ? c.letters : "-");
    EXPECT_EQ(c.global, ct_level) << (c.letters ? c.letters : "-");
  }
}

// A lower-case letter stands for level 1 and an upper-case one for a higher level; level 0 is left
// out. When no component is off, the list opens with "all" or "All" and names the exceptions: 3,
// 3, 1 reads "All, e".
TEST_F(KernelTraceLevels, ActiveListAndPreviousState) {
  struct Case {
    int a, b, e;
    const char* list;
  } const cases[] = {
      {1, 1, 1, "all"}, {3, 3, 3, "All"}, {3, 1, 1, "all, A"}, {3, 3, 1, "All, e"}, {1, 0, 2, "aE"}, {0, 0, 0, ""},
  };
  for (auto const& c : cases) {
    Levels(c.a, c.b, c.e);
    EXPECT_EQ(c.list, Active());
  }
  Levels(3, 1, 1);
  ct_level = 2;
  char* previous = nullptr;
  int previousLevel = 0;
  // The old state is captured before the switch, hence "all, A" here, while the banner and
  // Active() already show the new "ab".
  ASSERT_EQ(0, CTrcSwitch("ab", 3, 2, &previous, &previousLevel));
  EXPECT_STREQ("all, A", previous);
  EXPECT_EQ(2, previousLevel);
  EXPECT_EQ("ab", Active());
  EXPECT_EQ(
      "*\n*  ACTIVE TRACE LEVEL           2\n"
      "*  ACTIVE TRACE COMPONENTS      ab\n*\n",
      Written());
}

// No letters and a negative level: the previous state is still reported and the
// hooks re-run, but no level changes and nothing is printed.
TEST_F(KernelTraceLevels, SwitchWithoutLettersOrLevelOnlyRunsHooks) {
  // Static, because a lambda that becomes a plain function pointer cannot capture a local.
  static std::vector<int> seen;
  seen.clear();
  ASSERT_EQ(0, CTrcSetParam(
                   e_, CTP_HOOKFUNC, +[](int level) { seen.push_back(level); }));
  // Installing a hook calls it at once, so that first value is dropped before counting.
  seen.clear();
  Levels(3, 0, 4);
  ct_level = 2;
  std::string const before = Written();
  char* previous = nullptr;
  // A start value that differs from the expected 2 proves that the call fills the output.
  int previousLevel = -7;
  for (int flags : {1, 2, 3, 0x81, 0x83}) {
    ASSERT_EQ(0, CTrcSwitch(nullptr, flags, -1, &previous, &previousLevel)) << flags;
    EXPECT_STREQ("AE", previous) << flags;
    EXPECT_EQ(2, previousLevel) << flags;
    EXPECT_EQ(3, LevelOf(a_));
    EXPECT_EQ(0, LevelOf(b_));
    EXPECT_EQ(4, LevelOf(e_));
    EXPECT_EQ(2, ct_level);
  }
  EXPECT_EQ(before, Written());
  // Component e has level 4 and the global level is 2, so each of the five calls passes min(4, 2)
  // = 2.
  EXPECT_EQ((std::vector<int>{2, 2, 2, 2, 2}), seen);  // min(component, global) on every call
}

TEST_F(KernelTraceLevels, SwitchingNeedsAProcessTraceFile) {
  CTrcFileClose(fp_);
  EXPECT_EQ(-1, CTrcSwitch("all", 3, 1, nullptr, nullptr));
  EXPECT_EQ(-1, CTrcPrintAct());
  int level = 0;
  EXPECT_EQ(-1, CTrcGetParam(nullptr, CTP_TRCLEVEL, &level));
  // Gives fp_ an open file again, since the handle closed above must not be used any more.
  fp_ = CTrcInit(path_.c_str(), 1, 2);
  char buffer[2010];
  // With no component registered the list reads "all", unlike the empty list for components that
  // are all at level 0.
  EXPECT_STREQ("all", CTrcActComps(buffer));  // no component
}

TEST_F(KernelTraceLevels, ParametersAndHooks) {
  static std::vector<int> seen;
  seen.clear();
  ASSERT_EQ(0, CTrcSetParam(
                   a_, CTP_HOOKFUNC, +[](int level) { seen.push_back(level); }));
  EXPECT_EQ(std::vector<int>{1}, seen);
  CTRC_HOOK hook = nullptr;
  EXPECT_EQ(0, CTrcGetParam(a_, CTP_HOOKFUNC, &hook));
  EXPECT_NE(nullptr, hook);

  Levels(3, 1, 1);
  ct_level = 1;
  // Setting the level through the file handle changes ct_level, not a component. The hook of a_
  // then receives min(3, 2) = 2.
  ASSERT_EQ(0, CTrcSetParam(fp_, CTP_TRCLEVEL, 2));
  EXPECT_EQ(2, ct_level);
  EXPECT_EQ((std::vector<int>{1, 2}), seen);
  EXPECT_EQ("*\n* SWITCH TRC-LEVEL to 2\n*\n", Written());
  int level = 0;
  // The query returns the effective level: a_ itself holds 3, but the global level 2 limits it.
  EXPECT_EQ(0, CTrcGetParam(a_, CTP_TRCLEVEL, &level));
  EXPECT_EQ(2, level);
  FILE* stream = nullptr;
  EXPECT_EQ(0, CTrcGetParam(a_, CTP_FILEPOINTER, &stream));
  EXPECT_EQ(fp_, stream);

  ct_level = 0;
  ASSERT_EQ(0, CTrcSetParam(a_, CTP_TRCLEVEL, 4));
  EXPECT_EQ(4, LevelOf(a_));
  EXPECT_EQ("*\n* SWITCH TRC-LEVEL to 2\n*\n", Written());  // nothing at level 0
  // Refused in turn: replacing the file pointer, a stream that is not the trace file, an unknown
  // parameter number, and asking the file handle for a hook.
  EXPECT_EQ(-1, CTrcSetParam(a_, CTP_FILEPOINTER, nullptr));
  EXPECT_EQ(-1, CTrcSetParam(stderr, CTP_TRCLEVEL, 1));
  EXPECT_EQ(-1, CTrcSetParam(a_, 0x10000009, 1));
  EXPECT_EQ(-1, CTrcGetParam(fp_, CTP_HOOKFUNC, &hook));
}

TEST_F(KernelTraceLevels, ThreadLevelsAndIndentation) {
  // Without a thread level the answer is the largest int, which limits nothing.
  EXPECT_EQ(2147483647, CTrcThrGetTraceLevel(a_));
  ASSERT_EQ(0, CTrcThrSetTraceLevel(a_, 1));
  EXPECT_EQ(1, CTrcThrGetTraceLevel(a_));
  static_cast<CTRC_COMP_ADM*>(a_)->level = 2;
  DpTrc(a_, "filtered by the thread level\n");
  CTrcThrResetTrace();
  DpTrc(a_, "shown\n");
  EXPECT_EQ("A  shown\n", Written());
  EXPECT_EQ(-1, CTrcThrSetTraceLevel(fp_, 1));
  EXPECT_EQ(-1, CTrcThrGetTraceLevel(nullptr));

  // Setting replaces the indentation and changing adds to it; both stop at 0. From 2, a change of
  // -5 gives 0 and a change of 3 gives 5.
  struct Case {
    int start;
    bool set;
    int value;
    int indent;
  } const cases[] = {{0, true, -3, 0}, {2, false, -5, 0}, {2, false, 3, 5}, {1, true, 7, 7}};
  for (auto const& c : cases) {
    CTrcSetHdlIndent(b_, c.start);
    c.set ? CTrcSetHdlIndent(b_, c.value) : CTrcChangeHdlIndent(b_, c.value);
    EXPECT_EQ(c.indent, static_cast<CTRC_COMP_ADM*>(b_)->indent);
  }
  CTrcSetGlobalIndent(2);
  CTrcChangeGlobalIndent(-1);
  // The global calls overwrite each component's own value, including the 7 left in b_: 2 - 1 = 1
  // for all three.
  for (void* h : {a_, b_, e_}) EXPECT_EQ(1, static_cast<CTRC_COMP_ADM*>(h)->indent);
  CTrcSetGlobalIndent(0);
}

// Indentations near the int range saturate instead of wrapping, and a line at any of them
// carries at most 31 blanks.
TEST_F(KernelTraceLevels, ExtremeIndentationsSaturate) {
  constexpr int kMax = 2147483647;
  // Written as a subtraction because the literal 2147483648 does not fit an int.
  constexpr int kMin = -kMax - 1;
  // Each indentation step prints two blanks up to the cap: 3 gives 6, 15 gives 30, and 16 would
  // give 32 but stops at 31. The sum kMax + kMin is -1, which becomes 0.
  struct Case {
    int start;
    bool set;
    int value;
    int indent;
    int blanks;
  } const cases[] = {
      {0, true, 1 << 30, 1 << 30, 31}, {0, true, kMax, kMax, 31},  {0, true, kMin, 0, 0},
      {kMax, false, kMax, kMax, 31},   {kMax, false, 1, kMax, 31}, {1 << 30, false, 1 << 30, kMax, 31},
      {kMax, false, kMin, 0, 0},       {0, false, kMin, 0, 0},     {kMax, false, -kMax + 3, 3, 6},
      {15, false, 1, 16, 31},          {7, false, 8, 15, 30},
  };
  // Component b needs level 2 here so that its DpTrc lines are written.
  Levels(1, 2, 1);
  std::string expected;
  for (auto const& c : cases) {
    CTrcSetHdlIndent(b_, c.start);
    c.set ? CTrcSetHdlIndent(b_, c.value) : CTrcChangeHdlIndent(b_, c.value);
    EXPECT_EQ(c.indent, static_cast<CTRC_COMP_ADM*>(b_)->indent) << c.start << " " << c.value;
    DpTrc(b_, "x\n");
    expected += "B  " + std::string(c.blanks, ' ') + "x\n";
  }
  CTrcSetGlobalIndent(kMax);
  CTrcChangeGlobalIndent(kMax);
  for (void* h : {a_, b_, e_}) EXPECT_EQ(kMax, static_cast<CTRC_COMP_ADM*>(h)->indent);
  DpTrc(b_, "x\n");
  expected += "B  " + std::string(31, ' ') + "x\n";
  CTrcSetGlobalIndent(0);
  EXPECT_EQ(expected, Written());
}

}  // namespace
