/*
 * Runs file buffers and file streams against real files, a pipe and borrowed descriptors. The
 * fixture gives each test a temporary directory of its own and deletes it afterwards. Input files
 * are written with the standard library, which keeps the expected contents independent of the code
 * under test. A probe subclass publishes the get pointers, so the tests can follow how a file is
 * mapped window by window as reads use up the buffer.
 */
#include "mio/base/impl/fstream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/ios.hpp"
#include "stream_test_support.hpp"

namespace {

using mion::ios_base;
using mion::impl::Filebuf_base;

using streamtest::heap;

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters with the chosen name, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/qesa_fstream_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
  std::string path(const char* name) const { return m_dir + "/" + name; }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test opens it.
  static void put(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::string m_dir;
};

// Sees the get area of the buffer.
class Probe : public mion::filebuf {
 public:
  using mion::filebuf::filebuf;
  char* begin() const { return eback(); }
  char* next() const { return gptr(); }
  char* end() const { return egptr(); }
};

// None of the modes that open successfully truncates, so the ten bytes written here are still
// there when the append cases measure the position.
TEST_F(FileStreamTest, OpenModesMapToSystemFlags) {
  put(path("f"), "0123456789");
  struct Case {
    mion::impl::IosOpenmode mode;
    bool opens;
    int accessMode;
    bool append;
  } cases[] = {{ios_base::in, true, O_RDONLY, false},
               {ios_base::in | ios_base::out, true, O_RDWR, false},
               {ios_base::in | ios_base::out | ios_base::app | ios_base::binary, true, O_RDWR, true},
               {ios_base::out | ios_base::app, true, O_WRONLY, true},
               {ios_base::in | ios_base::trunc, false, 0, false},
               {ios_base::trunc, false, 0, false},
               {ios_base::out | Filebuf_base::noreplace, false, 0, false}};  // the file exists
  for (const Case& c : cases) {
    Filebuf_base fb;
    ASSERT_EQ(fb.open(path("f").c_str(), c.mode), c.opens) << c.mode;
    if (!c.opens) continue;
    // Asks the kernel for the flags actually in force on the descriptor. O_RDONLY is zero on
    // Linux, so the access mode has to be masked out and compared as a whole; it cannot be tested
    // as a bit.
    const int flags = ::fcntl(fb.fd(), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, c.accessMode) << c.mode;
    EXPECT_EQ((flags & O_APPEND) != 0, c.append) << c.mode;
    EXPECT_NE(::fcntl(fb.fd(), F_GETFD) & FD_CLOEXEC, 0);
    if (c.append) {
      // Append mode must already stand at the end after opening: ten bytes, hence position 10.
      EXPECT_EQ(fb.seek(0, ios_base::cur), 10);
    }
    // The refused second open must leave the first one intact, which the successful close below
    // confirms.
    EXPECT_FALSE(fb.open(path("f").c_str(), c.mode));  // already open
    EXPECT_TRUE(fb.close());
    EXPECT_FALSE(fb.close());
  }
  // With a name that does not exist yet, the same mode that failed in the table creates the file.
  Filebuf_base fresh;
  EXPECT_TRUE(fresh.open(path("new").c_str(), ios_base::out | Filebuf_base::noreplace));
}

TEST_F(FileStreamTest, SeekFromTheEndStopsAtTheStart) {
  put(path("f"), "0123456789");
  Filebuf_base fb;
  ASSERT_TRUE(fb.open(path("f").c_str(), ios_base::in));
  EXPECT_EQ(fb.file_size(), 10);
  EXPECT_EQ(fb.seek(-1, ios_base::end), 9);
  // 10 - 11 would land one byte before the start, so the call answers -1 and the position stays at
  // 9.
  EXPECT_EQ(fb.seek(-11, ios_base::end), -1);
  EXPECT_EQ(fb.seek(0, ios_base::cur), 9);  // the failed seek did not move
  EXPECT_EQ(fb.seek(-1, ios_base::beg), -1);
  EXPECT_EQ(fb.seek(0, 7), -1);
}

// A buffer attached to a descriptor does not own it: neither its close nor its destructor may
// close the descriptor, and the caller does that itself.
TEST_F(FileStreamTest, BorrowedDescriptorStaysOpen) {
  put(path("f"), "x");
  int fd = ::open(path("f").c_str(), O_WRONLY | O_APPEND);
  {
    mion::filebuf fb(heap());
    ASSERT_NE(fb.open(fd, 0), nullptr);
    EXPECT_NE(fb.close(), nullptr);
  }
  // The buffer is already destroyed here, and fcntl would give -1 if the descriptor had been
  // closed with it.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  ::close(fd);
  mion::filebuf fb(heap());
  EXPECT_EQ(fb.open(-1, 0), nullptr);
}

TEST_F(FileStreamTest, SeveralMebibytesAreReadThroughMappedWindows) {
  // Three full windows of 1048576 bytes and a remainder of 12345, so both full and partial windows
  // occur.
  constexpr std::size_t kSize = 3 * 0x100000 + 12345;
  std::string data(kSize, '\0');
  // Mixing the index into each byte makes data from a wrong file offset show up as a mismatch,
  // which a constant fill would not.
  for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  put(path("big"), data);

  Probe fb(heap());
  ASSERT_NE(fb.open(path("big").c_str(), ios_base::in | ios_base::binary), nullptr);
  std::vector<std::size_t> windows;
  std::string read;
  // Must be at least as large as a window, because the loop copies a window's whole remainder into
  // it with one call.
  std::vector<char> chunk(0x100000);
  // sgetc maps the next window when the current one is used up but consumes nothing, so a new
  // window is seen with its next pointer still at the beginning.
  while (fb.sgetc() != mion::filebuf::traits_type::eof()) {
    // Each window starts at a page boundary where the previous one ended
    // (the system may hand out the same address again).
    if (fb.next() == fb.begin()) {
      windows.push_back(static_cast<std::size_t>(fb.end() - fb.begin()));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fb.begin()) % Filebuf_base::page_size(), 0u);
    }
    // Take exactly what the window holds, so every window is seen.
    const long n = fb.sgetn(chunk.data(), fb.end() - fb.next());
    read.append(chunk.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(read.size(), kSize);
  // Compared with == so that a mismatch does not print two strings of three megabytes.
  EXPECT_TRUE(read == data);
  EXPECT_EQ(windows, (std::vector<std::size_t>{0x100000, 0x100000, 0x100000, 12345}));
}

TEST_F(FileStreamTest, MappedInputKnowsItsPositionAndPutsBack) {
  std::string data(5000, 'a');
  data[4000] = 'X';
  put(path("f"), data);
  Probe fb(heap());
  ASSERT_NE(fb.open(path("f").c_str(), ios_base::in), nullptr);
  // Offset 4000 lies in the first page when pages have 4096 bytes or more, so the window starts at
  // offset 0 and the get pointer stands 4000 bytes into it.
  EXPECT_EQ(static_cast<long>(fb.pubseekoff(4000, ios_base::beg)), 4000);
  EXPECT_EQ(fb.sgetc(), 'X');
  EXPECT_EQ(fb.end() - fb.begin(), 5000 - 0);  // window starts at the page below 4000
  EXPECT_EQ(fb.next() - fb.begin(), 4000);
  EXPECT_EQ(static_cast<long>(fb.pubseekoff(0, ios_base::cur)), 4000);
  EXPECT_EQ(fb.sbumpc(), 'X');
  EXPECT_EQ(fb.sputbackc('Y'), 'Y');  // differs from the mapped 'X': goes to the slot
  EXPECT_EQ(fb.sbumpc(), 'Y');
  EXPECT_EQ(fb.sgetc(), 'a');
  // One character was taken after the put-back, so the position is 4001 and one step back gives
  // 4000.
  EXPECT_EQ(static_cast<long>(fb.pubseekoff(-1, ios_base::cur)), 4000);
  // The file's own character is back: the 'Y' that was put back never changed the mapped data.
  EXPECT_EQ(fb.sgetc(), 'X');
  EXPECT_EQ(fb.in_avail(), 1000);
}

TEST_F(FileStreamTest, PipeIsReadNotMapped) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "through a pipe", 14), 14);
  ::close(fds[1]);
  Probe fb(heap());
  ASSERT_NE(fb.open(fds[0], 0), nullptr);
  char buf[32];
  // Asks for 32 bytes although 14 were written. The write end is already closed, so the read meets
  // the end of the data and does not wait for more.
  EXPECT_EQ(fb.sgetn(buf, sizeof buf), 14);
  EXPECT_EQ(std::string(buf, 14), "through a pipe");
  fb.close();
  ::close(fds[0]);
}

TEST_F(FileStreamTest, StreamWritesAndReadsBack) {
  {
    // The inner scope matters: the stream's destructor has to flush and close before the standard
    // stream reads the file.
    mion::fstream out(heap());
    out.open(path("w").c_str(), ios_base::out | ios_base::binary, 0600);
    ASSERT_TRUE(out.is_open());
    for (int i = 0; i < 2000; ++i) out << i << ',';
  }
  std::ifstream in(path("w"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(all, expected);

  mion::fstream back(heap());
  back.open(path("w").c_str(), ios_base::in);
  char head[5];
  back.read(head, 5);
  EXPECT_EQ(std::string(head, 5), "0,1,2");
  back.close();
  // Closing after reading only part of the file is no error.
  EXPECT_FALSE(back.fail());

  mion::fstream missing(heap());
  missing.open(path("none").c_str(), ios_base::in);
  EXPECT_TRUE(missing.fail());
  EXPECT_FALSE(missing.is_open());
}

TEST_F(FileStreamTest, WrongDirectionIsRefused) {
  put(path("f"), "abc");
  mion::filebuf fb(heap());
  ASSERT_NE(fb.open(path("f").c_str(), ios_base::in), nullptr);
  EXPECT_EQ(fb.sputc('x'), mion::filebuf::traits_type::eof());
  // The refused write must not disturb the get side, so the first character is still readable.
  EXPECT_EQ(fb.sgetc(), 'a');
  mion::filebuf out(heap());
  ASSERT_NE(out.open(path("g").c_str(), ios_base::out), nullptr);
  EXPECT_EQ(out.sgetc(), mion::filebuf::traits_type::eof());
  EXPECT_EQ(out.sputc('x'), 'x');
  EXPECT_EQ(out.pubsync(), 0);
}

}  // namespace
