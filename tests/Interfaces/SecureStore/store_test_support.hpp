// Helpers for the store tests: a private store directory that the module is
// pointed at, raw record access, the reference script and message texts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/zsecvkst_copy.hpp"
#include "mio/base/impl/exception.hpp"

namespace storetest {

inline std::string sourceDir() {
  const char* s = std::getenv("QESA_SOURCE_DIR");
  // The variable, when set, wins over the path compiled in through the macro of the same name.
  return s != nullptr ? s : QESA_SOURCE_DIR;
}

inline std::string dataDir() { return sourceDir() + "/tests/Interfaces/SecureStore/data"; }

// A fresh mode-0700 directory, removed again at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array; path_ takes
    // a copy before it goes out of scope.
    char pattern[] = "/tmp/vkst-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    // The error_code overload reports failure through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still names it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector, which lets tests take a size of 0 before the
// first put.
inline std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content; an empty vector still creates the file, which is how tests plant
// empty backup files.
inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Result {
  int code;
  std::string message;
};

// A null value asks for a delete. The code and message are copied out before the release call,
// because the parameter block they are read from is given back there.
inline Result put(const char* key, const char* value, bool plaintext) {
  ZSecVKStPutRecordAPI* api = QESA_ZSecVKStPutRecordAPIGet();
  api->key = key;
  api->data = value;
  api->plaintext = plaintext ? 1 : 0;
  QESA_ZSecVKStPutRecord(api);
  Result r{api->processingInfo->resultCode,
           api->processingInfo->message != nullptr ? api->processingInfo->message : ""};
  QESA_ZSecVKStPutRecordAPIRelease(api);
  return r;
}

struct GetResult {
  int code;
  std::string message;
  std::string value;
  int plaintext;
  int keyIndicator;
};

// Follows the same order as put: obtain the block, fill it, call, copy, release. Null texts become
// empty strings, so tests can compare them directly.
inline GetResult get(const char* key) {
  ZSecVKStGetRecordAPI* api = QESA_ZSecVKStGetRecordAPIGet();
  api->key = key;
  QESA_ZSecVKStGetRecord(api);
  GetResult r{api->processingInfo->resultCode,
              api->processingInfo->message != nullptr ? api->processingInfo->message : "",
              api->text != nullptr ? api->text : "", api->plaintext, api->details->keyIndicator};
  QESA_ZSecVKStGetRecordAPIRelease(api);
  return r;
}

struct ListResult {
  int code;
  std::string message;
  unsigned long long live;
  unsigned long long deleted;
  std::vector<std::pair<std::string, int>> entries;
};

// The entries array is read up to liveCount only; deleted records show up as a number, not as
// entries.
inline ListResult list() {
  ZSecVKStListRecordsAPI* api = ZSecVKStListRecordsAPIGet();
  ZSecVKStListRecords(api);
  ListResult r{api->processingInfo->resultCode,
               api->processingInfo->message != nullptr ? api->processingInfo->message : "",
               api->liveCount,
               api->deletedCount,
               {}};
  for (unsigned long long i = 0; i < api->liveCount; ++i)
    r.entries.emplace_back(api->entries[i].key, api->entries[i].status);
  ZSecVKStListRecordsAPIRelease(api);
  return r;
}

struct ConvertResult {
  int code;
  std::string message;
  int plain;
  int converted;
  int unreadable;
};

// A null newKey rewrites the store without supplying another key. oldKey is an additional key for
// opening records that the store's own keys do not open.
inline ConvertResult convert(const unsigned char* newKey, const unsigned char* oldKey = nullptr) {
  ZSecVKStConvertAPI* api = ZSecVKStConvertAPIGet();
  api->newKey = newKey;
  api->oldKey = oldKey;
  ZSecVKStConvert(api);
  ConvertResult r{api->processingInfo->resultCode,
                  api->processingInfo->message != nullptr ? api->processingInfo->message : "", api->plainCount,
                  api->convertedCount, api->unreadableCount};
  ZSecVKStConvertAPIRelease(api);
  return r;
}

// Runs the reference script; its standard output, or "FAILED" when it did not succeed.
inline std::string runReference(const char* mode, const std::string& dir) {
  std::string const command = "/usr/bin/python3 " + dataDir() + "/vkst_reference.py " + mode + " " + dir;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "FAILED";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // pclose gives 0 only if the command ended with exit code 0; otherwise the output collected so
  // far follows the "FAILED:" mark to help in diagnosis.
  return ::pclose(p) == 0 ? out : "FAILED:" + out;
}

inline std::string expanded(const mion::exception& e) {
  char buf[2048];
  e.begin().expand(buf, sizeof buf);
  e.mark_processed();
  return buf;
}

// Points the module at a directory for the test's duration.
class StoreFixture : public ::testing::Test {
 protected:
  // Data and key path are the same directory, so data, key, lock and backup files lie side by side
  // in dir.
  void SetUp() override { QESA_ZSecVKStSetConfiguration("QDX", dir.path().c_str(), dir.path().c_str()); }
  // Runs before the member dir is destroyed, so the module no longer points at the directory when
  // it is removed.
  void TearDown() override { QESA_ZSecVKStSetConfiguration("", "", ""); }
  // The middle of the file name is the system name given in SetUp; both must change together.
  std::string dataFile() const { return dir.file("VKST_QDX.DAT"); }
  std::string keyFile() const { return dir.file("VKST_QDX.KEY"); }
  TempDir dir;
};

}  // namespace storetest
