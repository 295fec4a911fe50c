// Iterating the entries of one directory ("." and ".." are skipped). Copying
// hands the open directory over: the source becomes invalid.
#pragma once

#include <dirent.h>

#include <cstddef>

#include "BasisClient/IO/FileAccess/FileAccess.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace FileAccess {

constexpr DIR* INVALID_DIR_HANDLE = nullptr;

class DirectoryEntry {
 public:
  DirectoryEntry() noexcept;
  explicit DirectoryEntry(const char* path);
  explicit DirectoryEntry(const mion::basic_string<char, mion::char_traits<char>>& path);
  DirectoryEntry(const DirectoryEntry& other) noexcept;
  DirectoryEntry& operator=(const DirectoryEntry& other) noexcept;
  ~DirectoryEntry();

  // Opens the directory and reads its first record; invalid when that fails.
  void findFirst();
  // The next record; invalid at the end. Requires a valid entry.
  void findNext();
  bool isValid() const noexcept { return m_DirHandle != INVALID_DIR_HANDLE; }
  const char* getName() const;
  // Directory path and name.
  const char* getFullName();
  bool isDirectory();
  bool isRegularFile();
  bool isLink();
  void reset() noexcept;

  bool operator==(const DirectoryEntry& other) const noexcept;
  bool operator!=(const DirectoryEntry& other) const noexcept { return !(*this == other); }

 protected:
  void skipDots_();

 private:
  void invalidate_() noexcept;
  void readRecord_() noexcept;
  void takeOver_(DirectoryEntry& source) noexcept;
  void checkValid_(const char* message) const;

  char m_Path[PATH_MAX_LENGTH];      // always ends with "/" when non-empty
  char m_FullName[PATH_MAX_LENGTH];  // filled on demand
  DIR* m_DirHandle;
  struct dirent m_Entry;
};

class DirectoryIterator : public DirectoryEntry {
 public:
  DirectoryIterator() noexcept = default;
  explicit DirectoryIterator(const char* path) : DirectoryEntry(path) {}
  explicit DirectoryIterator(const mion::basic_string<char, mion::char_traits<char>>& path) : DirectoryEntry(path) {}
  DirectoryIterator(const DirectoryIterator& other) noexcept = default;
  DirectoryIterator& operator=(const DirectoryIterator& other) noexcept = default;

  DirectoryIterator& operator++() {
    findNext();
    skipDots_();
    return *this;
  }
  DirectoryEntry* operator->() noexcept { return this; }
  DirectoryEntry& operator*() noexcept { return *this; }

  // One invalid entry shared by the process.
  static const DirectoryIterator& end();
};

}  // namespace FileAccess
