// The record format of the store files: key fields, checksums, payload
// encoding and decoding, the record scan and the key file.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/SecureStore/zsecvkst_internal.hpp"
#include "flat/zyrstr.hpp"
#include "krn/ha/haxx.hpp"
#include "krn/ha/haxxhmac.hpp"
#include "krn/zsec/zsecdefaults.hpp"
#include "krn/zsec/zsecdes.hpp"
#include "krn/zsec/zsecstoc.hpp"
#include "sec/rng/rngxx.hpp"

namespace zsecvkst {

namespace {

// The checksum key: the seed through the default-key block coder, built for each use.
struct ChecksumKey {
  // Filled by the constructor and wiped by the destructor, so the clear bytes exist only while a
  // computeChecksum call runs.
  unsigned char key[16];
  ChecksumKey() {
    zsec::defaults::checksumSeed(key);
    // Encodes the 16 seed bytes in place, so the seed itself is gone once construction ends. The
    // store key plays no part, which lets a record's checksum be verified before it is known which
    // key encrypted the payload.
    zsecedv1_encode_default_v1(key, sizeof key);
  }
  ~ChecksumKey() { ::explicit_bzero(key, sizeof key); }
  ChecksumKey(const ChecksumKey&) = delete;
  ChecksumKey& operator=(const ChecksumKey&) = delete;
};

// SHA-1 over the block without its digest field (bytes 12..31).
void payloadDigest(const unsigned char* block, std::size_t length, unsigned char out[20]) {
  HA_SHA1_CONTEXT s;
  haSHA1Reset(&s);
  // Bytes 0..11 are the random lead and the text length; the digest cannot cover its own field, so
  // hashing resumes at byte 32 and runs to the end of the block, padding included.
  haSHA1Input(&s, block, 12);
  if (length > kPayloadHead) haSHA1Input(&s, block + kPayloadHead, static_cast<std::uint32_t>(length - kPayloadHead));
  haSHA1Result(&s, out);
  ::explicit_bzero(&s, sizeof s);
}

// True when the decrypted block carries a consistent head.
bool fits(const unsigned char* block, std::size_t length) {
  if (length < kPayloadHead) return false;
  // Held in 64 bits so that adding the head size cannot wrap, whatever a wrong key makes of these
  // four bytes. A 128-byte block can carry at most 96 bytes of text.
  std::uint64_t const textLength = loadBe32(block + 8);
  if (kPayloadHead + textLength > length) return false;
  unsigned char digest[20];
  payloadDigest(block, length, digest);
  // A wrong key yields noise whose digest practically never matches; this comparison is how
  // decodeRecord tells the right key from the others.
  return std::memcmp(digest, block + 12, sizeof digest) == 0;
}

// Reads 24 bytes, so the key must not be null.
bool isZeroKey(const unsigned char* key) { return std::memcmp(key, zsec_null_block, kStoreKeySize) == 0; }

}  // namespace

void makeKeyField(const char* key, char field[kKeyFieldSize]) {
  strfcpy(field, key, static_cast<int>(kKeyFieldSize));
  // Converts in place over the full width of the field, not just up to the end of the key text.
  QESA_UcnToA7n(field, field, static_cast<int>(kKeyFieldSize));
}

// The payload goes in as stored, encrypted or plain. The header part stops at byte 131, just
// before the 20 checksum bytes at 132..151, so out may point at that field of the same header, as
// buildRecord does.
void computeChecksum(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                     unsigned char out[kChecksumSize]) {
  ChecksumKey const k;
  HA_CONTEXT c;
  haHMACInit(HA_SHA1, k.key, sizeof k.key, &c);
  haHMACUpdate(dataHeader, static_cast<std::int32_t>(kChecksumOffset), &c);
  if (payloadLength > 0) haHMACUpdate(payload, static_cast<std::int32_t>(payloadLength), &c);
  haHMACFinal(0, 0, &c);
  std::memcpy(out, c.digest, kChecksumSize);
  ::explicit_bzero(&c, sizeof c);
}

// The wipe needs the length, so it must still describe the text when this runs. Resetting both
// members makes a second call harmless.
void freeValue(DecodedValue& v) {
  if (v.text != nullptr) {
    ::explicit_bzero(v.text, v.length);
    std::free(v.text);
  }
  v.text = nullptr;
  v.length = 0;
}

std::int32_t decodeRecord(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                          const Candidates& keys, DecodedValue* out) {
  out->text = nullptr;
  out->length = 0;
  out->keyIndicator = 2;
  unsigned char sum[kChecksumSize];
  computeChecksum(dataHeader, payload, payloadLength, sum);
  if (std::memcmp(sum, dataHeader + kChecksumOffset, kChecksumSize) != 0) {
    trace("Checksum over data header and payload incorrect");
    return ZSEC_VKST_FORMAT;
  }
  // Plain values are handed out whatever the keys are; indicator 0 marks them as not encrypted.
  if (dataHeader[kPlaintextFlagOffset] == 1) {
    out->text = static_cast<char*>(std::malloc(payloadLength + 1));
    if (out->text == nullptr) return ZSEC_VKST_NO_MEMORY;
    if (payloadLength > 0) std::memcpy(out->text, payload, payloadLength);
    out->text[payloadLength] = '\0';
    out->length = payloadLength;
    out->keyIndicator = 0;
    return ZSEC_VKST_OK;
  }
  if (payloadLength % kPayloadBlock != 0) {
    trace("Payload length of encrypted record is no multiple of 128");
    return ZSEC_VKST_FORMAT;
  }
  // The extra byte keeps the request non-zero for an empty payload, so null here always means lack
  // of memory.
  auto* block = static_cast<unsigned char*>(std::malloc(payloadLength + 1));
  if (block == nullptr) return ZSEC_VKST_NO_MEMORY;
  struct Try {
    const unsigned char* key;
    std::int32_t indicator;
  } const tries[] = {
      {keys.storeKey, isZeroKey(keys.storeKey) ? 2 : 1}, {zsec_null_block, 2}, {keys.oldKey, 3}, {keys.newKey, 3}};
  std::int32_t rc = ZSEC_VKST_WRONG_KEY;
  for (const Try& t : tries) {
    if (t.key == nullptr) continue;
    // Decryption works in place and an unsuccessful try leaves garbage, so each key starts from a
    // fresh copy of the payload.
    if (payloadLength > 0) std::memcpy(block, payload, payloadLength);
    ZSecPDecrypt(t.key, kStoreKeySize, block, static_cast<std::uint16_t>(payloadLength), nullptr);
    // An encrypted payload of zero bytes passes the multiple-of-128 test but is too short for a
    // head, so it matches no key and ends as a wrong-key result.
    if (payloadLength > 0xFFFF || !fits(block, payloadLength)) continue;
    std::uint32_t const textLength = loadBe32(block + 8);
    // The digest has matched, so the key is right and trying others would not help. For example,
    // 40000 bytes of text fit a 40064-byte block consistently but exceed 32768, which makes this a
    // format error.
    if (textLength > kMaxPlainValue) {
      trace("Read data length %lu is bigger than the expected maximum value", static_cast<unsigned long>(textLength));
      rc = ZSEC_VKST_FORMAT;
      break;
    }
    out->text = static_cast<char*>(std::malloc(textLength + 1));
    if (out->text == nullptr) {
      rc = ZSEC_VKST_NO_MEMORY;
      break;
    }
    std::memcpy(out->text, block + kPayloadHead, textLength);
    out->text[textLength] = '\0';
    out->length = textLength;
    out->keyIndicator = t.indicator;
    rc = ZSEC_VKST_OK;
    break;
  }
  ::explicit_bzero(block, payloadLength);
  std::free(block);
  if (rc == ZSEC_VKST_WRONG_KEY) {
    // The key field opens the data header and is 64 bytes wide; the buffer has one more for the
    // terminator that strlen and the message need.
    char key[kKeyFieldSize + 1];
    strzcpy(key, reinterpret_cast<const char*>(dataHeader), static_cast<int>(kKeyFieldSize));
    QESA_UcnToA7n(key, key, static_cast<int>(std::strlen(key)));
    trace(
        "Record \"%s\" was inserted with an encryption key that was different from the current one; when you "
        "still know the old one, you can try the \"migrate\" operation of the \"zsecvkstx\" utility",
        key);
  }
  return rc;
}

std::int32_t encodePayload(const char* value, std::size_t length, bool plaintext, const unsigned char* key,
                           unsigned char** payload, std::size_t* payloadLength) {
  *payload = nullptr;
  *payloadLength = 0;
  // The plain form has no head, padding or digest and never looks at key. One spare byte keeps the
  // allocation non-zero for an empty value.
  if (plaintext) {
    *payload = static_cast<unsigned char*>(std::malloc(length + 1));
    if (*payload == nullptr) return ZSEC_VKST_NO_MEMORY;
    if (length > 0) std::memcpy(*payload, value, length);
    *payloadLength = length;
    return ZSEC_VKST_OK;
  }
  std::size_t const used = kPayloadHead + length;
  // Rounds head plus value up to a multiple of 128: 96 bytes of value give 128 with no padding, 97
  // give 256 with 127 bytes of padding, and an empty value still takes 128.
  std::size_t const total = (used + kPayloadBlock - 1) / kPayloadBlock * kPayloadBlock;
  std::size_t const size = total == 0 ? kPayloadBlock : total;
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) return ZSEC_VKST_NO_MEMORY;
  // Random lead and padding make equal values differ from one encoding to the next. They are drawn
  // before the value is copied in, so the error path frees a block that holds no secret yet.
  int const rngRc = Rng_PseudoRandomConvenience(block, 8);
  int const padRc =
      size > used ? Rng_PseudoRandomConvenience(block + used, static_cast<std::uint32_t>(size - used)) : 0;
  if (rngRc != 0 || padRc != 0) {
    std::free(block);
    trace("Random number generator return code %d", rngRc != 0 ? rngRc : padRc);
    return ZSEC_VKST_RNG_FAILED;
  }
  storeBe32(block + 8, static_cast<std::uint32_t>(length));
  if (length > 0) std::memcpy(block + kPayloadHead, value, length);
  // Must come after the lead, length, value and padding are in place and before encryption,
  // because fits checks the digest over the whole decrypted block.
  payloadDigest(block, size, block + 12);
  ZSecPEncrypt(key, kStoreKeySize, block, static_cast<std::uint16_t>(size), nullptr);
  *payload = block;
  *payloadLength = size;
  return ZSEC_VKST_OK;
}

// The payload may be at most 98464 bytes, since scanRecords refuses records longer than 98640.
// With a 128-byte payload the record is 304 bytes long.
std::int32_t buildRecord(const unsigned char* dataHeader, const unsigned char* payload, std::size_t payloadLength,
                         unsigned char** record, std::size_t* recordLength) {
  std::size_t const total = kMinRecordLength + payloadLength;
  // Zeroed memory matters: header bytes 17..23 are never set below, and headerPrefixFits accepts a
  // torn record only if they are zero.
  auto* r = static_cast<unsigned char*>(std::calloc(1, total));
  if (r == nullptr) return ZSEC_VKST_NO_MEMORY;
  std::memcpy(r, kPreamble, 12);
  storeBe32(r + kRecLengthOffset, static_cast<std::uint32_t>(total));
  r[kRecTypeOffset] = 1;
  unsigned char* header = r + kRecordHeaderSize;
  std::memcpy(header, dataHeader, kDataHeaderSize);
  if (payloadLength > 0) std::memcpy(header + kDataHeaderSize, payload, payloadLength);
  // Computed on the copied header, overwriting whatever checksum the caller's data header carried.
  computeChecksum(header, payload, payloadLength, header + kChecksumOffset);
  *record = r;
  *recordLength = total;
  return ZSEC_VKST_OK;
}

// Reaching the end of the file is no failure: the result is true and *got is less than length, so
// callers must check both. On a read error *got is left untouched. The descriptor's file position
// does not move.
bool readAt(int fd, std::uint64_t offset, void* data, std::size_t length, std::size_t* got) {
  auto* p = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t const n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

// *end is written when the file ends at a record boundary or the callback ends the scan, even with
// an error; a format fault leaves it untouched. end may be null.
std::int32_t scanRecords(int fd, ScanCallback callback, void* context, std::uint64_t* end, std::uint64_t start) {
  std::uint64_t offset = start;
  for (;;) {
    unsigned char header[kRecordHeaderSize];
    std::size_t got = 0;
    if (!readAt(fd, offset, header, sizeof header, &got)) {
      trace("Premature end of file when reading record header");
      return ZSEC_VKST_FORMAT;
    }
    // No bytes at a record boundary is the regular end, and also the result for an empty file; 1
    // to 23 bytes are a cut-short header.
    if (got == 0) {
      if (end != nullptr) *end = offset;
      return ZSEC_VKST_OK;
    }
    if (got < sizeof header) {
      trace("Premature end of file when reading record header");
      return ZSEC_VKST_FORMAT;
    }
    if (std::memcmp(header, kPreamble, 12) != 0) {
      trace("Record at file position %lu does not start with preamble; maybe file is no ZSecVKSt file",
            static_cast<unsigned long>(offset));
      return ZSEC_VKST_FORMAT;
    }
    std::uint64_t const length = loadBe32(header + kRecLengthOffset);
    if (length > kMaxRecordLength) {
      trace("Record length read at file position %lu (%lu) exceeds the maximum expected record length (%lu)",
            static_cast<unsigned long>(offset), static_cast<unsigned long>(length),
            static_cast<unsigned long>(kMaxRecordLength));
      return ZSEC_VKST_FORMAT;
    }
    // Together with the upper limit this keeps the payload length from wrapping below zero, and it
    // guarantees that each step moves forward by at least 176 bytes. A length of exactly 176 is a
    // record with an empty payload.
    if (length < kMinRecordLength) {
      trace("Record length read at file position %lu (%lu) is below the minimum record length (%lu)",
            static_cast<unsigned long>(offset), static_cast<unsigned long>(length),
            static_cast<unsigned long>(kMinRecordLength));
      return ZSEC_VKST_FORMAT;
    }
    if (header[kRecTypeOffset] != 1) {
      trace("Record type indicator %d read from header at file position %lu not supported", header[kRecTypeOffset],
            static_cast<unsigned long>(offset));
      return ZSEC_VKST_FORMAT;
    }
    ScannedRecord rec;
    rec.offset = offset;
    if (!readAt(fd, offset + kRecordHeaderSize, rec.dataHeader, kDataHeaderSize, &got) || got < kDataHeaderSize) {
      trace("Premature end of file when reading data header");
      return ZSEC_VKST_FORMAT;
    }
    rec.payloadOffset = offset + kMinRecordLength;
    rec.payloadLength = length - kMinRecordLength;
    // A record cut short at the end of the file is a fault even when nobody reads its payload.
    struct stat st;
    // For example, a record at 304 with length 304 needs a file of at least 608 bytes; at 600 the
    // scan fails here, before the callback sees the record.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < offset + length) {
      trace("Premature end of file when reading %d bytes of payload data", static_cast<int>(rec.payloadLength));
      return ZSEC_VKST_FORMAT;
    }
    bool stop = false;
    std::int32_t const rc = callback(fd, rec, context, &stop);
    if (rc != 0 || stop) {
      // The stopping record counts as consumed, so *end is a record start and can serve as a later
      // start.
      if (end != nullptr) *end = offset + length;
      return rc;
    }
    offset += length;
  }
}

namespace {

// True when the `got` bytes read at a record start agree with a record header as far as they go.
bool headerPrefixFits(const unsigned char* header, std::size_t got) {
  // Compares only what is there, so a tail of five bytes passes if they are the first five of the
  // preamble.
  if (std::memcmp(header, kPreamble, got < 12 ? got : 12) != 0) return false;
  // Judged only once all four length bytes are present; a partly written length says nothing.
  if (got >= kRecLengthOffset + 4) {
    std::uint64_t const length = loadBe32(header + kRecLengthOffset);
    if (length < kMinRecordLength || length > kMaxRecordLength) return false;
  }
  if (got > kRecTypeOffset && header[kRecTypeOffset] != 1) return false;
  // Stricter than scanRecords, which ignores these bytes: a match here can lead to cutting the
  // file, so any doubt must count as no match.
  for (std::size_t i = kRecTypeOffset + 1; i < got; ++i) {
    if (header[i] != 0) return false;
  }
  return true;
}

// Keeps the bytes of an incomplete record in a new file (0600) beside the store, so that what is
// cut off can still be looked at by hand; false with the error text when it cannot be kept.
bool keepTail(const char* path, std::uint64_t offset, const unsigned char* tail, std::size_t length, char* kept,
              std::size_t keptSize) {
  int const n = std::snprintf(kept, keptSize, "%s.incomplete-XXXXXX", path);
  // No system call has failed in this case, so errno is set by hand for the message below.
  if (n <= 0 || static_cast<std::size_t>(n) >= keptSize) errno = ENAMETOOLONG;
  // Replaces the X's in kept with the name really used, which the caller needs for its message and
  // for pruning.
  int const fd = n > 0 && static_cast<std::size_t>(n) < keptSize ? ::mkostemp(kept, O_CLOEXEC) : -1;
  bool ok = fd >= 0 && writeAll(fd, tail, length) && ::fsync(fd) == 0;
  // Saved before close can overwrite it; the chain above stops at its first failure, so this is
  // that step's error.
  int error = errno;
  if (fd >= 0) ::close(fd);
  // The new name must be durable before cutTornTail shortens the store, or a crash could lose both
  // copies of the bytes.
  if (ok && !syncDirectoryOf(kept)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // Without a descriptor no file was made, so there is nothing to remove.
    if (fd >= 0) ::unlink(kept);
    trace("Unable to keep the incomplete record at file position %lu of \"%s\" in a file of its own; error code %d",
          static_cast<unsigned long>(offset), path, error);
  }
  return ok;
}

struct KeptTail {
  std::string name;
  struct timespec modified;
};

// The kept-tail files of the store `path` in the open directory, except `keptName`: regular files
// whose names have exactly the form keepTail makes.
std::vector<KeptTail> olderKeptTails(DIR* dir, const char* path, const std::string& keptName) {
  const char* slash = std::strrchr(path, '/');
  std::string const prefix = std::string(slash == nullptr ? path : slash + 1) + ".incomplete-";
  std::vector<KeptTail> found;
  while (const struct dirent* entry = ::readdir(dir)) {
    std::string_view const name(entry->d_name);
    // The length test demands exactly six characters after the prefix, so names with a longer
    // ending are left alone.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix || name == keptName) continue;
    struct stat st;
    // Links are not followed and so count as non-regular; an entry that has vanished meanwhile is
    // skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({std::string(name), st.st_mtim});
  }
  return found;
}

// Removes all but the newest kKeptTails kept-tail files of the store `path`, `kept` (the one just
// made) always among those kept; repeated damage would otherwise fill the directory.
void pruneKeptTails(const char* path, const char* kept) noexcept {
  // Declared outside the try block so that the directory is closed after an allocation failure
  // too. Failing to prune is not reported, as the store has already been repaired by then.
  DIR* dir = nullptr;
  try {
    dir = ::opendir(directoryOf(path).c_str());
    if (dir == nullptr) return;
    const char* keptSlash = std::strrchr(kept, '/');
    std::vector<KeptTail> older = olderKeptTails(dir, path, keptSlash == nullptr ? kept : keptSlash + 1);
    if (older.size() >= kKeptTails) {
      std::sort(older.begin(), older.end(), [](const KeptTail& a, const KeptTail& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec > b.modified.tv_sec
                                                      : a.modified.tv_nsec > b.modified.tv_nsec;
      });
      // The new file takes one of the three places, so only the two newest older ones stay. With
      // four older files, sorted newest first, indexes 2 and 3 are removed.
      for (std::size_t i = kKeptTails - 1; i < older.size(); ++i) ::unlinkat(::dirfd(dir), older[i].name.c_str(), 0);
    }
  } catch (const std::bad_alloc&) {
    // nothing removed rather than a guess
  }
  if (dir != nullptr) ::closedir(dir);
}

}  // namespace

// Walks the headers from the start to find where whole records end. Whatever does not look like a
// record cut short returns success with the file unchanged, and only a failure to allocate, keep
// or cut gives an error.
std::int32_t cutTornTail(int fd, const char* path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ZSEC_VKST_OK;  // the scan meets the fault
  auto const size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t offset = 0;
  for (;;) {
    if (offset == size) return ZSEC_VKST_OK;
    unsigned char header[kRecordHeaderSize];
    std::size_t got = 0;
    // A mismatch is damage rather than a torn write, so nothing is cut.
    if (!readAt(fd, offset, header, sizeof header, &got) || !headerPrefixFits(header, got)) return ZSEC_VKST_OK;
    if (got == sizeof header) {
      std::uint64_t const length = loadBe32(header + kRecLengthOffset);
      // In a 600-byte file with two records of 304, the first ends at 304 and the second would end
      // at 608, so the walk stops with a tail of 296 bytes.
      if (offset + length <= size) {
        offset += length;
        continue;
      }
    }
    break;
  }
  // A damaged length field also points past the end; then a further record starts inside the tail.
  std::size_t const tailLength = static_cast<std::size_t>(size - offset);
  auto* tail = static_cast<unsigned char*>(std::malloc(tailLength));
  if (tail == nullptr) return ZSEC_VKST_NO_MEMORY;
  std::size_t got = 0;
  bool const torn = readAt(fd, offset, tail, tailLength, &got) && got == tailLength &&
                    ::memmem(tail + 1, tailLength - 1, kPreamble, 12) == nullptr;
  char kept[4096];
  bool const keptAside = torn && keepTail(path, offset, tail, tailLength, kept, sizeof kept);
  ::explicit_bzero(tail, tailLength);
  std::free(tail);
  if (!torn) return ZSEC_VKST_OK;
  // The store is still whole here, and keepTail has already added the error text.
  if (!keptAside) return ZSEC_VKST_WRITE_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::fdatasync(fd) != 0) {
    // Taken before the unlink below can change errno.
    int const error = errno;
    ::unlink(kept);  // the bytes are still in the store file
    trace("Unable to cut off the incomplete record at file position %lu of \"%s\"; error code %d",
          static_cast<unsigned long>(offset), path, error);
    return ZSEC_VKST_WRITE_FAILED;
  }
  // Only after a successful cut, so a failed attempt costs none of the older kept files.
  pruneKeptTails(path, kept);
  // Added although the call succeeds, so that the caller's error text tells of the repair.
  trace(
      "Cut off an incomplete record of %lu bytes at file position %lu of \"%s\", left by an interrupted write; "
      "its bytes are kept in \"%s\" (only the newest %d such files are kept)",
      static_cast<unsigned long>(tailLength), static_cast<unsigned long>(offset), path, kept,
      static_cast<int>(kKeptTails));
  return ZSEC_VKST_OK;
}

// On success the caller owns the buffer and frees it, even for an empty payload, where it is one
// byte and not null; on failure *payload is null.
std::int32_t readPayload(int fd, const ScannedRecord& record, unsigned char** payload) {
  *payload = static_cast<unsigned char*>(std::malloc(record.payloadLength + 1));
  if (*payload == nullptr) return ZSEC_VKST_NO_MEMORY;
  std::size_t got = 0;
  if (!readAt(fd, record.payloadOffset, *payload, record.payloadLength, &got) || got < record.payloadLength) {
    std::free(*payload);
    *payload = nullptr;
    trace("Premature end of file when reading %d bytes of payload data", static_cast<int>(record.payloadLength));
    return ZSEC_VKST_FORMAT;
  }
  return ZSEC_VKST_OK;
}

std::int32_t readStoreKey(unsigned char key[kStoreKeySize]) {
  // Clears the key first, so every early return leaves zeros and not old contents. Zeros are also
  // the valid default key, so callers must look at the result code before using it.
  std::memset(key, 0, kStoreKeySize);
  std::int32_t rc = 0;
  const Configuration* config = configuration(&rc);
  if (config == nullptr) return rc;
  int const fd = ::open(config->keyFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return ZSEC_VKST_OK;  // no key file: the all-zero key
  // A key file that exists but cannot be read must never let secrets fall back to the default key.
  if (fd < 0) {
    trace("Key file \"%s\" cannot be opened for read; error code %d", config->keyFile, errno);
    return ZSEC_VKST_WRITE_FAILED;
  }
  unsigned char content[kKeyFileSize];
  std::size_t got = 0;
  bool const readOk = readAt(fd, 0, content, sizeof content, &got);
  // Kept before close can change it; it means something only when the read failed.
  int const readErrno = errno;
  ::close(fd);
  // An empty key file counts as no key file, which selects the all-zero key.
  if (readOk && got == 0) return ZSEC_VKST_OK;
  if (!readOk) {
    trace("Key file \"%s\" cannot be read; error code %d", config->keyFile, readErrno);
    rc = ZSEC_VKST_WRITE_FAILED;
  } else if (got < kKeyFileSize) {
    // Only the first 92 bytes are read, so a longer file is accepted and the rest ignored.
    trace("Key file \"%s\" has content that is shorter than the expected length", config->keyFile);
    rc = ZSEC_VKST_FORMAT;
  } else if (content[kKeyTypeOffset] != 1) {
    trace("Key file \"%s\" has wrong type code", config->keyFile);
    rc = ZSEC_VKST_FORMAT;
  } else {
    std::memcpy(key, content + kKeyOffset, kStoreKeySize);
  }
  ::explicit_bzero(content, sizeof content);
  return rc;
}

}  // namespace zsecvkst

extern "C" void zsecvkst_getEnvironmentInfo(ZSecVKStEnvironmentInfo* info) {
  auto const now = static_cast<std::uint64_t>(std::time(nullptr));
  // Most significant byte first: index 0 takes the top eight bits and index 7 the lowest, the
  // order loadBe64 reads.
  for (int i = 0; i < 8; ++i) info->writeTime[i] = static_cast<unsigned char>(now >> (56 - 8 * i));
  char host[24];
  // The substitute text needs 23 bytes with its terminator, so it fits the 24-byte buffer.
  if (QESA_NiMyHostName(host, sizeof host) != 0) std::strcpy(host, "<Determination failed>");
  strfcpy(info->host, host, sizeof info->host);
  const passwd* entry = ::getpwuid(::getuid());
  // Zeroed and one byte longer than the copy limit, so a name of 24 or more characters is cut but
  // still terminated. A user without a passwd entry gives an empty name.
  char user[25] = {};
  if (entry != nullptr && entry->pw_name != nullptr) std::strncpy(user, entry->pw_name, 24);
  strfcpy(info->user, user, sizeof info->user);
}
