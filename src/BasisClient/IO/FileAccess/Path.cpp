/*
 * Joins, splits and classifies path texts purely by their characters; apart from the current
 * directory lookup, nothing here asks the system. The joinPath overloads all end in joinInto,
 * which builds the result in a stack buffer before the output is touched. Both splitPath overloads
 * share splitInto, which hands back pointers into the caller's path instead of copies.
 * parseFilePath has its own scan with different separator rules.
 */
#include "BasisClient/IO/FileAccess/Path.hpp"

#include <cstring>

#include "BasisClient/System/UX.hpp"

namespace FileAccess {

namespace {

// A text with no terminator in its first PATH_MAX_LENGTH bytes counts as PATH_MAX_LENGTH long.
// joinInto refuses that length, so an overlong part is never joined in shortened form.
std::size_t boundedLength(const char* path) { return path == nullptr ? 0 : ::strnlen(path, PATH_MAX_LENGTH); }

// Writes the joined path into buf (PATH_MAX_LENGTH bytes); its length, or -1 when refused.
long joinInto(const char* dir, std::size_t dirLength, const char* sub, std::size_t subLength, char* buf) {
  if (dirLength == 0 && subLength == 0) return -1;
  // An absolute sub path cannot be placed below dir: the caller asked for something impossible.
  if (dirLength != 0 && subLength != 0 && sub[0] == '/') return -1;
  // "/usr" and "lib" need the separator, so total is 4 + 1 + 3 = 8; "/usr/" and "lib" give 5 + 3 =
  // 8 without it.
  const bool separator = dirLength != 0 && subLength != 0 && dir[dirLength - 1] != '/';
  const std::size_t total = dirLength + (separator ? 1 : 0) + subLength;
  // total leaves out the terminator, so a total equal to PATH_MAX_LENGTH would already put the
  // zero one byte past buf. The test must stay ahead of the first copy.
  if (total >= PATH_MAX_LENGTH) return -1;
  std::memcpy(buf, dir, dirLength);
  std::size_t n = dirLength;
  if (separator) buf[n++] = '/';
  std::memcpy(buf + n, sub, subLength);
  buf[total] = '\0';
  return static_cast<long>(total);
}

// The directory [dir, dirLength) and name [name, nameLength) of a path.
void splitInto(const char* path, const char*& dir, std::size_t& dirLength, const char*& name, std::size_t& nameLength) {
  // Trailing slashes are dropped down to one character, so "///" ends as the root "/". Because of
  // this trimming the name need not be zero-terminated at nameLength; callers must use the
  // lengths.
  std::size_t length = boundedLength(path);
  while (length > 1 && path[length - 1] == '/') --length;
  if (length == 1 && path[0] == '/') {
    dir = path;
    dirLength = 1;
    name = path + 1;
    nameLength = 0;
    return;
  }
  std::size_t slash = length;
  for (std::size_t i = length; i > 0; --i) {
    if (path[i - 1] == '/') {
      slash = i - 1;
      break;
    }
  }
  // A slash that was found lies below length, so equality means there was none.
  if (slash == length) {
    dir = path;
    dirLength = 0;
    name = path;
    nameLength = length;
    return;
  }
  dir = path;
  // For "/usr/lib/" length is 8 after trimming and slash is 4: dir gets 4 characters and name gets
  // 8 - 4 - 1 = 3. A slash at 0 is the root itself, so that one character is kept.
  dirLength = slash == 0 ? 1 : slash;
  name = path + slash + 1;
  nameLength = length - slash - 1;
}

}  // namespace

bool getCurrentDirectory(char* buffer, std::size_t size) { return System::UX::getcwd(buffer, size) != nullptr; }

bool getCurrentDirectory(PathString& out) {
  char buf[PATH_MAX_LENGTH];
  if (!getCurrentDirectory(buf, PATH_MAX_LENGTH)) return false;
  out.assign(buf);
  return true;
}

bool hasPathSeparators(const char* path) { return path != nullptr && std::strchr(path, '/') != nullptr; }

// The length test comes first so that path[0] is not read through a null pointer; a null path
// therefore counts as relative.
bool isAbsolute(const char* path) { return boundedLength(path) != 0 && path[0] == '/'; }
bool isAbsolute(const char* path, std::size_t length) { return length != 0 && path != nullptr && path[0] == '/'; }
bool isAbsolute(const PathString& path) { return isAbsolute(path.c_str(), path.length()); }
bool isRelative(const char* path) { return !isAbsolute(path); }
bool isRelative(const char* path, std::size_t length) { return !isAbsolute(path, length); }
bool isRelative(const PathString& path) { return !isAbsolute(path); }

bool equalPath(const PathString& a, const PathString& b) {
  std::size_t la = a.length();
  std::size_t lb = b.length();
  // Just one slash goes: "/usr/" equals "/usr", but "/usr//" does not.
  if (la != 0 && a.c_str()[la - 1] == '/') --la;
  if (lb != 0 && b.c_str()[lb - 1] == '/') --lb;
  return la == lb && std::memcmp(a.c_str(), b.c_str(), la) == 0;
}

bool joinPath(const char* dir, std::size_t dirLength, const char* sub, std::size_t subLength, PathString& out) {
  // The text is assigned from buf, so out may be the same string as dir or sub.
  char buf[PATH_MAX_LENGTH];
  long n = joinInto(dir, dirLength, sub, subLength, buf);
  if (n < 0) return false;
  out.assign(buf, static_cast<std::size_t>(n));
  return true;
}

bool joinPath(const char* dir, const char* sub, PathString& out) {
  return joinPath(dir, boundedLength(dir), sub, boundedLength(sub), out);
}

bool joinPath(const PathString& dir, const PathString& sub, PathString& out) {
  return joinPath(dir.c_str(), dir.length(), sub.c_str(), sub.length(), out);
}

bool joinPath(const char* dir, std::size_t dirLength, const char* sub, std::size_t subLength, mion::ostream& out) {
  char buf[PATH_MAX_LENGTH];
  long n = joinInto(dir, dirLength, sub, subLength, buf);
  if (n < 0) {
    out.setstate(mion::ios_base::badbit);
    return false;
  }
  out.write(buf, n);
  return !out.bad();
}

bool joinPath(const char* dir, const char* sub, mion::ostream& out) {
  return joinPath(dir, boundedLength(dir), sub, boundedLength(sub), out);
}

void splitPath(const char* path, mion::ostream& dirOut, mion::ostream& nameOut) {
  dirOut.clear();
  nameOut.clear();
  const char* dir;
  const char* name;
  std::size_t dirLength, nameLength;
  splitInto(path, dir, dirLength, name, nameLength);
  dirOut.write(dir, static_cast<long>(dirLength));
  nameOut.write(name, static_cast<long>(nameLength));
}

// path must not point into dirOut: name still refers to path after dirOut has been assigned.
void splitPath(const char* path, PathString& dirOut, PathString& nameOut) {
  const char* dir;
  const char* name;
  std::size_t dirLength, nameLength;
  splitInto(path, dir, dirLength, name, nameLength);
  dirOut.assign(dir, dirLength);
  nameOut.assign(name, nameLength);
}

// A trailing separator is not trimmed as in splitPath: "/usr/lib/" gives the whole text as dir and
// an empty file. The outputs are cleared before path is read, so path must not point into one of
// them.
void parseFilePath(const char* path, PathString& dir, PathString& file, PathString& base, PathString& ext) {
  dir.clear();
  file.clear();
  base.clear();
  ext.clear();
  const std::size_t length = path == nullptr ? 0 : std::strlen(path);
  std::size_t fileStart = 0;
  for (std::size_t i = length; i > 0; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') {
      fileStart = i;
      break;
    }
  }
  dir.assign(path, fileStart);
  file.assign(path + fileStart, length - fileStart);
  const char* name = path + fileStart;
  const std::size_t nameLength = length - fileStart;
  // The search stays within the file name, so a dot in a directory is ignored. "b.tar.gz" has its
  // last dot at 5, giving base "b.tar" and ext "gz"; ".profile" gives an empty base and ext
  // "profile".
  std::size_t dot = nameLength;
  for (std::size_t i = nameLength; i > 0; --i) {
    if (name[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == nameLength) {
    base.assign(name, nameLength);
  } else {
    base.assign(name, dot);
    ext.assign(name + dot + 1, nameLength - dot - 1);
  }
}

}  // namespace FileAccess
