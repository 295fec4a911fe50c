#pragma once

// The maker's crypto library needs a SECUDIR; every process of this suite gets
// an empty one of its own before the first test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Crypto/Shared/Provider/Provider.hpp"

namespace CryptoTest {

class SecudirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qesa-secudir-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    owner_ = ::getpid();
    ::setenv("SECUDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (::getpid() == owner_) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  std::string dir_;
  pid_t owner_ = 0;
};

// Each test program that uses the maker's library runs with SECUDIR on a scratch folder of its own.
inline ::testing::Environment* const g_secudir = ::testing::AddGlobalTestEnvironment(new SecudirEnvironment);

// The started provider of the type; fails the test with the load error otherwise.
inline Crypto::Provider::Provider& startedProvider(Crypto::Provider::Type type) {
  Crypto::Provider::Provider* p = Crypto::Provider::Provider::getInstance(type);
  if (p == nullptr) throw std::runtime_error("no provider");
  if (!p->initialize()) {
    char const* why = p->getLoadErrorFromCryptoLib();
    throw std::runtime_error(std::string("provider not started: ") + (why != nullptr ? why : "?"));
  }
  return *p;
}

}  // namespace CryptoTest
