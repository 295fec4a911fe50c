/*
 * Runs the path helpers over C strings, PathString and string streams, mostly from tables that
 * pair an input with the pieces expected from it. Output strings usually start with marker text,
 * so a case shows whether a call replaced them or left them alone. Joining can be refused, which
 * the string form reports by its result and the stream form by its state as well. Splitting and
 * parsing have no result to check, so their output alone is compared.
 */
#include "BasisClient/IO/FileAccess/Path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace FileAccess;

mion::allocator& heap() { return mion::impl::getMallocAllocator(); }
// Copies by length and not up to the first null, so a stray null inside the result would make a
// comparison fail.
std::string str(const PathString& s) { return std::string(s.c_str(), s.length()); }

TEST(Path, AbsoluteAndRelative) {
  EXPECT_TRUE(isRelative(""));
  EXPECT_FALSE(isAbsolute(""));
  EXPECT_TRUE(isAbsolute("/x"));
  EXPECT_TRUE(isRelative("x/"));
  // The second argument is the length to look at: with 0 the slash is out of range and the text
  // counts as empty, hence relative.
  EXPECT_FALSE(isAbsolute("/x", 0));
  EXPECT_TRUE(isAbsolute(PathString("/", heap())));
  EXPECT_TRUE(isRelative(PathString("", heap())));
  EXPECT_TRUE(hasPathSeparators("a/b"));
  EXPECT_FALSE(hasPathSeparators("ab"));
}

TEST(Path, EqualIgnoresOneTrailingSeparator) {
  // Just one separator is ignored: "a//" shortens to "a/", which still differs from "a", while "/"
  // shortens to nothing and so equals the empty path.
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {{"a/", "a", true},   {"a", "a/", true}, {"a/", "a/", true}, {"a", "b", false},
               {"a//", "a", false}, {"", "/", true},   {"ab", "a", false}};
  for (const Case& c : cases)
    EXPECT_EQ(equalPath(PathString(c.a, heap()), PathString(c.b, heap())), c.equal) << c.a << " vs " << c.b;
}

TEST(Path, JoinForms) {
  struct Case {
    const char *dir, *sub;
    bool ok;
    const char* expected;
  } cases[] = {{"dir", "file", true, "dir/file"},
               {"dir/", "file", true, "dir/file"},
               {"", "file", true, "file"},
               {"dir", "", true, "dir"},
               {"", "", false, ""},
               {"dir", "/file", false, ""},
               {"/", "etc", true, "/etc"}};
  for (const Case& c : cases) {
    // A refused join must leave this marker in place; the stream form below has to go bad and stay
    // empty instead.
    PathString out("untouched", heap());
    EXPECT_EQ(joinPath(c.dir, c.sub, out), c.ok) << c.dir << " + " << c.sub;
    EXPECT_EQ(str(out), c.ok ? c.expected : "untouched");

    mion::ostringstream os(heap());
    EXPECT_EQ(joinPath(c.dir, c.sub, os), c.ok);
    EXPECT_EQ(os.bad(), !c.ok);
    auto s = os.str();
    EXPECT_EQ(std::string(s.data(), s.size()), c.ok ? c.expected : "");
  }
  PathString out(heap());
  EXPECT_TRUE(joinPath(PathString("a", heap()), PathString("b", heap()), out));
  EXPECT_EQ(str(out), "a/b");
  // The lengths cut the parts to "ab" and "x". The "a/b" left in out from the call before must be
  // replaced, not extended.
  EXPECT_TRUE(joinPath("abc", 2, "xyz", 1, out));
  EXPECT_EQ(str(out), "ab/x");
}

TEST(Path, JoinRefusesToCutALongPath) {
  const std::string dir(300, 'd');
  const std::string sub(211, 's');  // 300 + 1 + 211 = 512: one too many
  PathString out(heap());
  EXPECT_FALSE(joinPath(dir.c_str(), sub.c_str(), out));
  // Dropping one character gives 300 + 1 + 210 = 511, the longest result that is accepted.
  EXPECT_TRUE(joinPath(dir.c_str(), sub.substr(1).c_str(), out));
  EXPECT_EQ(out.length(), 511u);
}

TEST(Path, Split) {
  // A trailing separator is dropped before the split, so "/usr/lib/" gives "/usr" and "lib". The
  // root stays its own directory with an empty name.
  struct Case {
    const char *path, *dir, *name;
  } cases[] = {{"/usr/lib/", "/usr", "lib"}, {"/file", "/", "file"},
               {"file", "", "file"},         {"/", "/", ""},
               {"a/b/c", "a/b", "c"},        {"", "", ""}};
  for (const Case& c : cases) {
    PathString dir("x", heap()), name("y", heap());
    splitPath(c.path, dir, name);
    EXPECT_EQ(str(dir), c.dir) << c.path;
    EXPECT_EQ(str(name), c.name) << c.path;

    mion::ostringstream d(heap()), n(heap());
    // A stream that has failed swallows what is written to it, so splitPath has to clear this old
    // state before the directory can arrive.
    d.setstate(mion::ios_base::failbit);
    splitPath(c.path, d, n);
    EXPECT_FALSE(d.fail());
    auto ds = d.str();
    auto ns = n.str();
    EXPECT_EQ(std::string(ds.data(), ds.size()), c.dir);
    EXPECT_EQ(std::string(ns.data(), ns.size()), c.name);
  }
}

TEST(Path, ParseFilePath) {
  // Unlike splitPath, the directory keeps its last separator, and a backslash counts as one. The
  // last dot parts base from extension: "a.b.c" gives "a.b" and "c", and ".profile" has an empty
  // base.
  struct Case {
    const char *path, *dir, *file, *base, *ext;
  } cases[] = {{"/tmp/trace.log", "/tmp/", "trace.log", "trace", "log"},
               {"C:\\logs\\trace.log", "C:\\logs\\", "trace.log", "trace", "log"},
               {"a.b.c", "", "a.b.c", "a.b", "c"},
               {"/x/.profile", "/x/", ".profile", "", "profile"},
               {"/x/noext", "/x/", "noext", "noext", ""},
               {"dir/", "dir/", "", "", ""}};
  for (const Case& c : cases) {
    PathString dir("?", heap()), file("?", heap()), base("?", heap()), ext("?", heap());
    parseFilePath(c.path, dir, file, base, ext);
    EXPECT_EQ(str(dir), c.dir) << c.path;
    EXPECT_EQ(str(file), c.file) << c.path;
    EXPECT_EQ(str(base), c.base) << c.path;
    EXPECT_EQ(str(ext), c.ext) << c.path;
  }
}

TEST(Path, CurrentDirectory) {
  char expected[1024];
  ASSERT_NE(::getcwd(expected, sizeof expected), nullptr);
  PathString cwd(heap());
  ASSERT_TRUE(getCurrentDirectory(cwd));
  EXPECT_EQ(str(cwd), expected);
  // Two bytes hold one character and a terminator, too little for any working directory but the
  // root, so the call must fail and not cut the path.
  char tiny[2];
  EXPECT_FALSE(getCurrentDirectory(tiny, sizeof tiny));
}

}  // namespace
