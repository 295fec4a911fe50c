/*
 * Walks a directory one readdir record at a time, keeping its own copy of the current record
 * beside the open handle. The handle alone decides validity: when opening fails or the records run
 * out, the entry clears itself and thereby equals end(). Construction opens the path, reads the
 * first record and steps past the dot entries. An open handle has one owner, so copying moves it
 * out of the source, const or not.
 */
#include "BasisClient/IO/FileAccess/DirectoryIterator.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/System/UX.hpp"

namespace FileAccess {

using System::UX;

namespace {

bool isDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void setPath(char* target, const char* path, std::size_t length) {
  // A path that does not fit leaves the entry empty, so it never lists a cut path.
  if (length + 2 > PATH_MAX_LENGTH) {
    target[0] = '\0';
    return;
  }
  std::memcpy(target, path, length);
  // The slash lets getFullName append names directly: "/tmp" is stored as "/tmp/", while "/" stays
  // as it is. The check above reserves two bytes, for this slash and the terminator.
  if (length != 0 && path[length - 1] != '/') target[length++] = '/';
  target[length] = '\0';
}

}  // namespace

DirectoryEntry::DirectoryEntry() noexcept : m_DirHandle(INVALID_DIR_HANDLE) {
  m_Path[0] = '\0';
  m_FullName[0] = '\0';
  std::memset(&m_Entry, 0, sizeof m_Entry);
}

DirectoryEntry::DirectoryEntry(const char* path) : DirectoryEntry() {
  setPath(m_Path, path, path == nullptr ? 0 : std::strlen(path));
  findFirst();
  skipDots_();
}

DirectoryEntry::DirectoryEntry(const mion::basic_string<char, mion::char_traits<char>>& path) : DirectoryEntry() {
  setPath(m_Path, path.c_str(), path.length());
  findFirst();
  skipDots_();
}

DirectoryEntry::DirectoryEntry(const DirectoryEntry& other) noexcept : DirectoryEntry() {
  takeOver_(const_cast<DirectoryEntry&>(other));
}

DirectoryEntry& DirectoryEntry::operator=(const DirectoryEntry& other) noexcept {
  if (this == &other) return *this;
  // The old handle would leak if takeOver_ overwrote it unclosed.
  if (m_DirHandle != INVALID_DIR_HANDLE && m_DirHandle != other.m_DirHandle) UX::closedir(m_DirHandle);
  m_DirHandle = INVALID_DIR_HANDLE;
  takeOver_(const_cast<DirectoryEntry&>(other));
  return *this;
}

DirectoryEntry::~DirectoryEntry() { reset(); }

void DirectoryEntry::takeOver_(DirectoryEntry& source) noexcept {
  std::memcpy(m_Path, source.m_Path, sizeof m_Path);
  std::memcpy(m_FullName, source.m_FullName, sizeof m_FullName);
  m_DirHandle = source.m_DirHandle;
  std::memcpy(&m_Entry, &source.m_Entry, sizeof m_Entry);
  if (source.m_DirHandle == INVALID_DIR_HANDLE) return;  // nothing to hand over; leave shared end() untouched
  source.m_DirHandle = INVALID_DIR_HANDLE;
  source.m_Path[0] = '\0';
  source.m_FullName[0] = '\0';
}

void DirectoryEntry::invalidate_() noexcept {
  m_Path[0] = '\0';
  m_FullName[0] = '\0';
  if (m_DirHandle != INVALID_DIR_HANDLE) UX::closedir(m_DirHandle);
  m_DirHandle = INVALID_DIR_HANDLE;
  std::memset(&m_Entry, 0, sizeof m_Entry);
}

void DirectoryEntry::reset() noexcept { invalidate_(); }

void DirectoryEntry::findFirst() {
  if (m_DirHandle != INVALID_DIR_HANDLE) UX::closedir(m_DirHandle);
  // An empty path never reaches opendir. Invalidating clears m_Path, so an entry that ran to its
  // end cannot be reopened this way.
  m_DirHandle = m_Path[0] == '\0' ? nullptr : UX::opendir(m_Path);
  if (m_DirHandle == nullptr) {
    invalidate_();
    return;
  }
  readRecord_();
}

void DirectoryEntry::readRecord_() noexcept {
  m_FullName[0] = '\0';
  errno = 0;
  struct dirent* record = UX::readdir(m_DirHandle);
  // Null means the end or a read error; callers see an invalid entry in both cases.
  if (record == nullptr) {
    invalidate_();
    return;
  }
  // Copied field by field: the system's record may be shorter than struct dirent.
  std::memset(&m_Entry, 0, sizeof m_Entry);
  m_Entry.d_ino = record->d_ino;
  m_Entry.d_off = record->d_off;
  m_Entry.d_reclen = record->d_reclen;
  m_Entry.d_type = record->d_type;
  // The last byte of the zeroed array stays as terminator. Zeroing also keeps unused bytes equal
  // for the memcmp in operator==.
  std::memcpy(m_Entry.d_name, record->d_name, ::strnlen(record->d_name, sizeof m_Entry.d_name - 1));
}

void DirectoryEntry::checkValid_(const char* message) const {
  if (m_DirHandle == INVALID_DIR_HANDLE) {
    Diagnose::AssertError e(__FILE__, __LINE__, FileAccess__ERR_FILE_GENERIC_ERROR().value(), message,
                            "INVALID_DIR_HANDLE != m_DirHandle", nullptr);
    mion::tThrow(e);
  }
}

void DirectoryEntry::findNext() {
  checkValid_("Invalid file descriptor");
  readRecord_();
}

// Dot records may come at any position, so operator++ calls this too. A directory holding nothing
// else ends up invalid.
void DirectoryEntry::skipDots_() {
  while (isValid() && isDots(m_Entry.d_name)) findNext();
}

const char* DirectoryEntry::getName() const {
  checkValid_("Invalid directory handle!");
  return m_Entry.d_name;
}

const char* DirectoryEntry::getFullName() {
  checkValid_("Invalid directory handle!");
  if (m_FullName[0] == '\0') {
    const std::size_t pathLength = std::strlen(m_Path);
    const std::size_t nameLength = std::strlen(m_Entry.d_name);
    // The strict comparison leaves room for the terminator: "/tmp/" and "a.txt" make 10
    // characters, 11 bytes. A name that does not fit stays empty.
    if (pathLength + nameLength < PATH_MAX_LENGTH) {
      std::memcpy(m_FullName, m_Path, pathLength);
      std::memcpy(m_FullName + pathLength, m_Entry.d_name, nameLength + 1);
    }
  }
  return m_FullName;
}

bool DirectoryEntry::isDirectory() {
  checkValid_("Invalid directory handle!");
  // Some file systems report DT_UNKNOWN; only then is a stat call spent.
  if (m_Entry.d_type != DT_UNKNOWN) return m_Entry.d_type == DT_DIR;
  struct stat st;
  return UX::stat(getFullName(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirectoryEntry::isRegularFile() {
  checkValid_("Invalid directory handle!");
  if (m_Entry.d_type != DT_UNKNOWN) return m_Entry.d_type == DT_REG;
  struct stat st;
  return UX::stat(getFullName(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryEntry::isLink() {
  checkValid_("Invalid directory handle!");
  if (m_Entry.d_type != DT_UNKNOWN) return m_Entry.d_type == DT_LNK;
  struct stat st;
  // lstat describes the link itself, where stat would follow it.
  return UX::lstat(getFullName(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool DirectoryEntry::operator==(const DirectoryEntry& other) const noexcept {
  // Two invalid entries are equal whatever they held before, which ends a loop comparing against
  // end().
  if (!isValid() || !other.isValid()) return isValid() == other.isValid();
  return m_DirHandle == other.m_DirHandle && std::memcmp(&m_Entry, &other.m_Entry, sizeof m_Entry) == 0;
}

const DirectoryIterator& DirectoryIterator::end() {
  static const DirectoryIterator s_end;
  return s_end;
}

}  // namespace FileAccess
