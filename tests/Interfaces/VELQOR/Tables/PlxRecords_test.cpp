// The trace forms of the table-transfer records.

#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mio/base/impl/sstream.hpp"

namespace {

// Runs the writer on a fresh stream and copies the text. The copy is made before the temporary
// from str() ends, so no pointer into it escapes.
std::string text(const std::function<void(VELQOR::ostream&)>& write) {
  mion::basic_stringstream<char> out(mion::allocator::global_allocator());
  write(out);
  return out.str().c_str();
}

TEST(PlxRecords, ChunkHeaderTrace) {
  // Zeroed first, so STR_COMPL, which is not set, traces as NO.
  PlxChunkHeader_v0_0 header{};
  header.ROWCNT = 1234;
  header.BOX_COMPL = 1;
  header.TAB_OFF = 64;
  header.TAB_LEN = 4096;
  header.STR_OFF = 4160;
  header.STR_LEN = 18;
  header.STR_TOTAL = 99;
  header.BOX_OFF = 0;
  header.BOX_LEN = 0;
  // Compares the whole text, including the blank behind NO, so any change in spacing or order
  // fails.
  EXPECT_EQ(text([&](VELQOR::ostream& os) { VELQOR::operator<<(os, header); }),
            "    ROWCNT:         1234    BOX_COMPL: YES    STR_COMPL: NO \n"
            "    TAB_OFF:   64    TAB_LEN:   4096\n"
            "    STR_OFF:   4160    STR_LEN:   18    STR_TOTAL: 99\n"
            "    BOX OFF:   0    BOX_LEN:   0\n");
}

TEST(PlxRecords, DescriptorAndParameterBlockTrace) {
  PlxItabDescriptor_v0_0 descriptor{};
  descriptor.lsize = 40;
  descriptor.bsize = 8;
  descriptor.initial_bref = 0xabc;
  descriptor.initial_xsref = 0x10;
  descriptor.fcnt = 3;
  // Sizes trace in decimal and references in hex; initial_sref was left at zero and gives 0x0.
  EXPECT_EQ(text([&](VELQOR::ostream& os) { VELQOR::operator<<(os, descriptor); }),
            "ITAB(lsize=40, bsize=8, initial_bref=0xabc, initial_sref=0x0, initial_xsref=0x10, fcnt=3)");

  VELQOR_ShmDescriptor shm{7, 0, nullptr, 128, 65536, -2, 0};
  // The block holds pointers to both records, so they must outlive the trace.
  ExecuteModifyParamData_v0_0 block{0, 0, &descriptor, &shm};
  const std::string traced = text([&](VELQOR::ostream& os) { VELQOR::operator<<(os, block); });
  // The 39 characters stop before the pointer's value, which can differ from run to run. The next
  // check resumes behind its closing bracket.
  EXPECT_EQ(traced.substr(0, 39), "PLX VERSION: 0.0\nSHM_DESC(shmId=7, shmP");
  EXPECT_NE(traced.find("], shmOffset=128, shmSize=65536, shmInstanceId=-2)\n"), std::string::npos) << traced;
}

TEST(PlxRecords, TarqItabTrace) {
  // Filled by position; the 1 is the flag traced as TABLECOMPLETE: true.
  VELQOR_TARQ_ITAB itab{0, 0, nullptr, nullptr, nullptr, 1, nullptr};
  const std::string traced = text([&](VELQOR::ostream& os) { VELQOR::operator<<(os, itab); });
  // Three lines of 11 characters each, line breaks included.
  EXPECT_EQ(traced.substr(0, 33), "TARQ ITAB:\n  MAJOR: 0\n  MINOR: 0\n");
  EXPECT_NE(traced.find("\n  TABLECOMPLETE: true\n  CALLBACK: ["), std::string::npos) << traced;
}

}  // namespace
