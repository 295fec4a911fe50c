#pragma once

// A user without SECUDIR for the object's life. Test programs that also test
// the maker's crypto library set one for the whole program; with it a
// connection that names no crypto provider takes that library, which reads PSE
// files where these users give PEM files.

#include <cstdlib>
#include <optional>
#include <string>

namespace qesa::test {

class WithoutSecudir {
 public:
  WithoutSecudir() {
    if (char const* value = std::getenv("SECUDIR")) saved_ = value;
    ::unsetenv("SECUDIR");
  }
  ~WithoutSecudir() {
    if (saved_) ::setenv("SECUDIR", saved_->c_str(), 1);
  }
  WithoutSecudir(WithoutSecudir const&) = delete;
  WithoutSecudir& operator=(WithoutSecudir const&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace qesa::test
