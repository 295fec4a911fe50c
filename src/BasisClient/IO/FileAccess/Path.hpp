// Path texts: "/"-separated, at most PATH_MAX_LENGTH - 1 characters.
#pragma once

#include <cstddef>

#include "BasisClient/IO/FileAccess/FileAccess.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"

namespace FileAccess {

using PathString = mion::basic_string<char, mion::char_traits<char>>;

bool getCurrentDirectory(char* buffer, std::size_t size);
// At most 511 characters; the string stays empty on failure.
bool getCurrentDirectory(PathString& out);

bool hasPathSeparators(const char* path);

// Absolute: non-empty and starting with "/"; an empty path is relative.
bool isAbsolute(const char* path);
bool isAbsolute(const char* path, std::size_t length);
bool isAbsolute(const PathString& path);
bool isRelative(const char* path);
bool isRelative(const char* path, std::size_t length);
bool isRelative(const PathString& path);

// Equal after dropping one trailing "/" from each.
bool equalPath(const PathString& a, const PathString& b);

// dir + "/" (unless dir ends with one) + sub; either part alone when the other
// is empty. False, with the output untouched (a stream gets badbit), when both
// are empty, sub is absolute or the result would be longer than 511 characters.
bool joinPath(const char* dir, const char* sub, PathString& out);
bool joinPath(const char* dir, std::size_t dirLength, const char* sub, std::size_t subLength, PathString& out);
bool joinPath(const PathString& dir, const PathString& sub, PathString& out);
bool joinPath(const char* dir, const char* sub, mion::ostream& out);
bool joinPath(const char* dir, std::size_t dirLength, const char* sub, std::size_t subLength, mion::ostream& out);

// "/usr/lib/" -> "/usr" + "lib"; "/file" -> "/" + "file"; "file" -> "" + "file".
void splitPath(const char* path, mion::ostream& dirOut, mion::ostream& nameOut);
void splitPath(const char* path, PathString& dirOut, PathString& nameOut);

// Splits at the last "/" or "\": dir keeps the separator; then file at its last ".".
void parseFilePath(const char* path, PathString& dir, PathString& file, PathString& base, PathString& ext);

}  // namespace FileAccess
