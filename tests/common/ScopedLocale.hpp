#pragma once
// The application's locale (LC_ALL) for one scope: set if the machine has it,
// the one before restored at the end. Tests ask for locales whose case rules
// differ from ASCII; scripts/install-deps.sh generates them.

#include <clocale>
#include <string>

namespace qesa::test {

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    m_previous = current != nullptr ? current : "C";
    m_set = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // Empty when the locale is in effect, else what is missing (for QESA_SKIP_WITHOUT_PEER).
  [[nodiscard]] std::string missing(const char* name) const {
    return m_set ? std::string() : std::string("locale ") + name + " is not installed (scripts/install-deps.sh)";
  }

 private:
  std::string m_previous;
  bool m_set = false;
};

}  // namespace qesa::test
