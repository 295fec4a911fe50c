// A process trace file of its own per test, and reading back what was written.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/SecureStore/store_test_support.hpp"
#include "krn/dptrc/dptrace.hpp"

namespace dptrctest {

using storetest::TempDir;

inline std::string ReadText(const std::string& path) {
  auto const bytes = storetest::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string Header(const char* name, int level) {
  std::string const rule = "---------------------------------------------------\n";
  return "\n" + rule + "trc file: \"" + name + "\", trc level: " + std::to_string(level) + ", release: \"720\"\n" +
         rule;
}

// A process trace file of its own per test; time stamps off unless a test wants them.
class KernelTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("dev_trace");
    ct_time_res = 0;
    EntLev = 2;
    fp_ = CTrcInit(path_.c_str(), 1, 2);
    ASSERT_NE(stderr, fp_);
    DpTrc(fp_, "\n");  // closes a line an earlier test left open
    headerLength_ = ReadText(path_).size();
  }
  void TearDown() override {
    DpTrcRmAllPattern();
    DpTrcRmFileSizeHook();
    CTrcFileClose(fp_);
    ct_level = 0;
    ct_time_res = 1;
    EntLev = 2;
  }
  // Text written since the header.
  std::string Written() const { return ReadText(path_).substr(headerLength_); }
  void* Comp(int letter) {
    void* handle = nullptr;
    EXPECT_EQ(0, CTrcNewComp(letter, &handle, nullptr));
    return handle;
  }

  TempDir dir_;
  std::string path_;
  FILE* fp_ = nullptr;
  std::size_t headerLength_ = 0;
};

}  // namespace dptrctest
