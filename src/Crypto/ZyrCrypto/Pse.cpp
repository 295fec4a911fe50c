// PSE files (personal security environment): own private key, own
// certificate, its chain and trusted certificates, in one file of this
// library's own format (see README.md). Opened as a profile; the PSE commands
// take their options as a command line.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/Pse.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {

// Result codes of the profile functions and PSE commands.
constexpr int RC_ARGUMENT = 1;
// Local names for the codes shared through the header. They are positive, and 0 means success
// throughout the profile functions and PSE commands.
constexpr int RC_END_OF_LIST = ZYR_RC_END_OF_LIST;
constexpr int RC_NO_MEMORY = ZYR_RC_NO_MEMORY;
constexpr int RC_PSE_NOT_FOUND = ZYR_RC_PSE_NOT_FOUND;
constexpr int RC_PSE_UNUSABLE = ZYR_RC_PSE_UNUSABLE;
constexpr int RC_BAD_PIN = ZYR_RC_BAD_PIN;
constexpr int RC_NOT_FOUND = ZYR_RC_NOT_FOUND;
constexpr int RC_ALREADY_THERE = ZYR_RC_ALREADY_THERE;
constexpr int RC_FILE_WRITE = ZYR_RC_FILE_WRITE;
constexpr int RC_FILE_EXISTS = ZYR_RC_FILE_EXISTS;
constexpr int RC_BUFFER_TOO_SMALL = ZYR_RC_BUFFER_TOO_SMALL;
constexpr int RC_INVALID_CERTIFICATE = ZYR_RC_INVALID_CERTIFICATE;
constexpr int RC_NO_PRIVATE_KEY = ZYR_RC_NO_PRIVATE_KEY;

// Six bytes without a terminator. A file starts with these, then one version byte and one flag
// byte, so the records begin at offset 8.
constexpr unsigned char kMagic[6] = {'Z', 'Y', 'R', 'P', 'S', 'E'};
constexpr unsigned char kVersion = 1;
// Follows the PIN rather than the key: serialize sets it whenever the profile has a PIN, even when
// there is no key to encrypt.
constexpr unsigned char kFlagKeyEncrypted = 1;
// Each record is one tag byte, a four-byte length with the highest byte first, and the data.
// TAG_DIGEST closes the file and covers everything before it. The values are stored in files, so
// changing one makes existing PSEs unreadable.
enum Tag : unsigned char { TAG_KEY = 1, TAG_ENCRYPTED_KEY = 2, TAG_OWN = 3, TAG_CERT = 4, TAG_DIGEST = 0xff };
// Slows down guessing of the PIN. The count is stored inside the encrypted key, so changing it
// affects new files and leaves old ones readable.
constexpr int kKdfRounds = 600000;
// 16 MiB, the limit both for a file that is read and for bytes loaded into a memory PSE.
constexpr std::size_t kMaxFile = 16u << 20;

using zyr::Certs;
using Bytes = std::vector<unsigned char>;

// Takes over the certificate in every case: on failure it is freed here, so a caller must not free
// it again. The new object starts with one reference, which belongs to the caller.
ZyrCertificate* wrap(X509* x) {
  ZyrCertificate* c = new (std::nothrow) ZyrCertificate{x, {1}};
  if (c == nullptr) X509_free(x);
  return c;
}

// Adds a reference for a second holder of the same object. Each holder has to give back its own.
ZyrCertificate* share(ZyrCertificate* c) {
  ++c->refs;
  return c;
}

Bytes der(X509* x) {
  unsigned char* out = nullptr;
  int const n = i2d_X509(x, &out);
  if (n <= 0) return {};
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}

// The X509 is created first so that the decoded certificate belongs to this library's own OpenSSL
// context, which d2i_X509 alone would not arrange.
ZyrCertificate* fromDer(Bytes const& b) {
  unsigned char const* p = b.data();
  X509* x = X509_new_ex(zyr::libctx(), nullptr);
  if (x == nullptr) return nullptr;
  if (d2i_X509(&x, &p, static_cast<long>(b.size())) == nullptr) {
    X509_free(x);
    return nullptr;
  }
  return wrap(x);
}

bool sameCertificate(X509* a, X509* b) { return X509_cmp(a, b) == 0; }

}  // namespace

namespace {

// Highest byte first: 300 becomes 00 00 01 2c. parse reads the length back in the same order.
void put32(Bytes& out, std::size_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(n >> shift));
}

void putRecord(Bytes& out, unsigned char tag, Bytes const& data) {
  out.push_back(tag);
  put32(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
}

// Answers an empty vector when the digest is not available or fails. Both callers test for that,
// so a failure cannot pass as a digest.
Bytes sha256(unsigned char const* data, std::size_t length) {
  Bytes digest(32);
  unsigned int n = 0;
  EVP_MD* md = EVP_MD_fetch(zyr::libctx(), "SHA256", nullptr);
  bool const ok = md != nullptr && EVP_Digest(data, length, digest.data(), &n, md, nullptr) == 1;
  EVP_MD_free(md);
  if (!ok) return {};
  return digest;
}

// The private key as PKCS#8, encrypted under the PIN when there is one.
bool encodeKey(EVP_PKEY* key, std::string const& pin, Bytes& out, unsigned char& tag) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (info == nullptr) return false;
  unsigned char* p = nullptr;
  int n = 0;
  // Without a PIN the key is written as plain PKCS#8. The tag records which form was written,
  // because decodeKey has to choose its decoder before looking at the data.
  if (pin.empty()) {
    n = i2d_PKCS8_PRIV_KEY_INFO(info, &p);
    tag = TAG_KEY;
  } else {
    // The null salt and IV let OpenSSL draw random ones, so the same key under the same PIN
    // encodes differently each time.
    X509_ALGOR* pbe =
        PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), kKdfRounds, nullptr, 0, nullptr, NID_hmacWithSHA256, zyr::libctx());
    X509_SIG* sealed =
        pbe == nullptr ? nullptr
                       : PKCS8_set0_pbe_ex(pin.data(), static_cast<int>(pin.size()), info, pbe, zyr::libctx(), nullptr);
    // PKCS8_set0_pbe_ex takes over the algorithm when it succeeds, and freeing the sealed key then
    // frees both. Only after a failure is it still ours to free.
    if (sealed == nullptr) X509_ALGOR_free(pbe);
    if (sealed != nullptr) n = i2d_X509_SIG(sealed, &p);
    X509_SIG_free(sealed);
    tag = TAG_ENCRYPTED_KEY;
  }
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) return false;
  out.assign(p, p + n);
  // Without a PIN these bytes are the bare private key, so they are wiped as they are freed.
  OPENSSL_clear_free(p, static_cast<std::size_t>(n));
  return true;
}

// Builds the whole file in memory: head, key, own certificate, other certificates, digest. An
// empty result means failure, which is unambiguous because even a PSE with nothing in it has 8 + 5
// + 32 = 45 bytes. The result can hold an unencrypted key, so whoever writes it out has to wipe
// it.
Bytes serialize(ZyrProfile const& pse) {
  Bytes out(kMagic, kMagic + sizeof kMagic);
  out.push_back(kVersion);
  out.push_back(pse.pin.empty() ? 0 : kFlagKeyEncrypted);
  if (pse.key != nullptr) {
    Bytes key;
    unsigned char tag = 0;
    if (!encodeKey(pse.key, pse.pin, key, tag)) return {};
    putRecord(out, tag, key);
    OPENSSL_cleanse(key.data(), key.size());
  }
  if (pse.own != nullptr) putRecord(out, TAG_OWN, der(pse.own->x509));
  for (ZyrCertificate* c : pse.certs.items) putRecord(out, TAG_CERT, der(c->x509));
  // Has to come after the last content record, since the digest covers all bytes so far, head
  // included.
  Bytes const digest = sha256(out.data(), out.size());
  if (digest.empty()) return {};
  putRecord(out, TAG_DIGEST, digest);
  return out;
}

bool writeAll(int fd, Bytes const& data) {
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop continues behind those already written.
  // An interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot
  // spin.
  while (done < data.size()) {
    ssize_t const n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the file whole or not at all: a private temporary file beside it
// (0600), synced, then renamed over the old one. `exclusive` refuses an
// existing file.
int writeFileAtomically(std::string const& path, Bytes data, bool exclusive) {
  // Answers the ordinary case early, before a temporary file is made. A file that appears after
  // this test is caught by link further down.
  if (exclusive && ::access(path.c_str(), F_OK) == 0) {
    OPENSSL_cleanse(data.data(), data.size());
    return zyr::fail(RC_FILE_EXISTS, "file " + path + " already exists");
  }
  // The temporary file lies in the same directory because rename and link do not work across file
  // systems.
  std::string temp = path + ".XXXXXX";
  int const fd = ::mkstemp(temp.data());  // mkstemp creates it 0600
  // The order matters: the data are synced before the file gets its final name, so a crash cannot
  // leave that name on a file with missing content. Each step runs only if the one before it
  // succeeded.
  bool ok = fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  OPENSSL_cleanse(data.data(), data.size());
  // Some file systems report a failed write only at close, so this counts as a write error too.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && exclusive) {
    // link fails when another writer created the file meanwhile
    ok = ::link(temp.c_str(), path.c_str()) == 0;
    // After link the file has two names. The temporary one is dropped whether or not link
    // succeeded.
    if (fd >= 0) ::unlink(temp.c_str());
    if (!ok) return zyr::fail(errno == EEXIST ? RC_FILE_EXISTS : RC_FILE_WRITE, "cannot create " + path);
  } else if (ok) {
    // Replaces an existing file in one step, so a reader opens either the old PSE or the new one.
    ok = ::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    if (fd >= 0) ::unlink(temp.c_str());
    return zyr::fail(RC_FILE_WRITE, "cannot write " + path + ": " + std::strerror(errno));
  }
  // Syncing the directory makes the new name itself last through a crash. "keys/a.pse" gives
  // "keys/", "/a.pse" gives "/" and "a.pse" gives ".". A failure is ignored, since the file is
  // already complete and in place.
  std::string const dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  int const dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

// Memory PSEs: the bytes of a PSE file kept in the process under a name that
// begins with "#"; empty until something is written or loaded.
struct MemoryPses {
  // Guards both the map and the counter. It is not recursive, so a function that holds it must not
  // call another that takes it, such as writeMemory or readFile.
  std::mutex mutex;
  // A std::map keeps its entries in place while others come and go. zyr_create_memory_PSE relies
  // on this when it hands out a pointer into a key.
  std::map<std::string, Bytes> items;
  unsigned long next = 0;
};

MemoryPses& memory() {
  // Created on first use and left undestroyed on purpose, so code that runs during the shutdown of
  // the process can still use it.
  static MemoryPses* pses = new MemoryPses;  // lives as long as the process
  return *pses;
}

bool isMemory(std::string const& name) { return !name.empty() && name[0] == '#'; }

void wipe(Bytes& b) {
  OPENSSL_cleanse(b.data(), b.size());
  b.clear();
}

// Fills a memory PSE that already exists; an unknown name is an error and creates nothing. With
// exclusive set, an entry that is still empty counts as free, so a command making a new PSE can
// write into a freshly created name.
int writeMemory(std::string const& name, Bytes data, bool exclusive) {
  std::lock_guard<std::mutex> lock(memory().mutex);
  auto const it = memory().items.find(name);
  int rc = 0;
  if (it == memory().items.end())
    rc = zyr::fail(RC_PSE_NOT_FOUND, "no memory PSE " + name);
  else if (exclusive && !it->second.empty())
    rc = zyr::fail(RC_FILE_EXISTS, "memory PSE " + name + " is not empty");
  else
    std::swap(it->second, data);
  // After the swap this holds the old content, and after an error the new content that was
  // refused. Either may contain a private key, so one wipe serves both cases.
  wipe(data);
  return rc;
}

// The single way out for a profile: encodes it completely first, so an encoding error leaves the
// stored PSE as it was. The name alone decides between memory and file.
int save(ZyrProfile const& pse, bool exclusive) {
  Bytes data = serialize(pse);
  if (data.empty()) return zyr::failOpenSSL(RC_FILE_WRITE, "encoding the PSE");
  if (isMemory(pse.path)) return writeMemory(pse.path, std::move(data), exclusive);
  return writeFileAtomically(pse.path, std::move(data), exclusive);
}

int readFile(std::string const& path, Bytes& out) {
  if (isMemory(path)) {
    // The bytes are copied under the lock, so decoding, with its slow key derivation, runs without
    // holding it.
    std::lock_guard<std::mutex> lock(memory().mutex);
    auto const it = memory().items.find(path);
    if (it == memory().items.end()) return zyr::fail(RC_PSE_NOT_FOUND, "no memory PSE " + path);
    out = it->second;
    return 0;
  }
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Keeps a missing file apart from one that exists but cannot be opened, so a caller can tell
  // when a PSE still has to be created.
  if (fd < 0) return zyr::fail(errno == ENOENT ? RC_PSE_NOT_FOUND : RC_PSE_UNUSABLE, "cannot open PSE " + path);
  unsigned char buffer[8192];
  int rc = 0;
  for (;;) {
    ssize_t const n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = zyr::fail(RC_PSE_UNUSABLE, "cannot read PSE " + path);
    if (n <= 0) break;
    // Tested before appending, so the buffer does not grow past the limit even if the file grows
    // while it is read.
    if (out.size() + static_cast<std::size_t>(n) > kMaxFile) {
      rc = zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " is too large");
      break;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return rc;
}

// Returns null for every kind of failure. The caller uses the tag to tell a probable wrong PIN
// from a broken record.
EVP_PKEY* decodeKey(unsigned char tag, Bytes const& data, std::string const& pin) {
  unsigned char const* p = data.data();
  PKCS8_PRIV_KEY_INFO* info = nullptr;
  if (tag == TAG_KEY) {
    info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(data.size()));
  } else {
    X509_SIG* sealed = d2i_X509_SIG(nullptr, &p, static_cast<long>(data.size()));
    if (sealed != nullptr)
      info = PKCS8_decrypt_ex(sealed, pin.data(), static_cast<int>(pin.size()), zyr::libctx(), nullptr);
    X509_SIG_free(sealed);
  }
  if (info == nullptr) return nullptr;
  EVP_PKEY* key = EVP_PKCS82PKEY_ex(info, zyr::libctx(), nullptr);
  PKCS8_PRIV_KEY_INFO_free(info);
  return key;
}

// Parses a PSE file into `pse`; the digest is checked before anything else.
int parse(Bytes const& data, ZyrProfile& pse) {
  std::string const& path = pse.path;
  // Six magic bytes, the version and the flags make 8. With the digest record of 5 + 32 bytes the
  // shortest valid file has 45, which is also what makes the subtraction for body below safe from
  // wrapping.
  std::size_t const head = sizeof kMagic + 2;
  if (data.size() < head + 5 + 32 || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
    return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " is not a PSE file");
  if (data[sizeof kMagic] != kVersion) return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " has an unknown version");
  // Offset of the digest record and end of the content records. For a 45-byte file it is 8, so the
  // digest covers just the head and the record loop does not run.
  std::size_t const body = data.size() - (5 + 32);
  Bytes const digest = sha256(data.data(), body);
  if (data[body] != TAG_DIGEST || digest.empty() || std::memcmp(digest.data(), data.data() + body + 5, 32) != 0)
    return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " is damaged");
  bool const encrypted = (data[sizeof kMagic + 1] & kFlagKeyEncrypted) != 0;
  // PIN and file have to agree both ways: a PIN given for an unencrypted PSE is refused just like
  // a missing one. This is settled before any key derivation is spent.
  if (encrypted != !pse.pin.empty()) return zyr::fail(RC_BAD_PIN, "wrong PIN for PSE " + path);
  std::size_t at = head;
  while (at < body) {
    if (body - at < 5) return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " is damaged");
    unsigned char const tag = data[at];
    // The bytes are widened before shifting, because a byte of 0x80 or more shifted by 24 would
    // overflow an int.
    std::size_t const n = static_cast<std::size_t>(data[at + 1]) << 24 | static_cast<std::size_t>(data[at + 2]) << 16 |
                          static_cast<std::size_t>(data[at + 3]) << 8 | data[at + 4];
    at += 5;
    // Compares with what is left instead of computing at + n. The test above guarantees at least 5
    // bytes for the record head, so body - at cannot wrap.
    if (n > body - at) return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " is damaged");
    Bytes const record(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
    // Only the first key record is taken. A second one fails this test, matches no other branch
    // and is refused as an unknown record.
    if ((tag == TAG_KEY || tag == TAG_ENCRYPTED_KEY) && pse.key == nullptr) {
      pse.key = decodeKey(tag, record, pse.pin);
      // The digest has already matched, so damage is unlikely and an encrypted key that does not
      // open points to the PIN.
      if (pse.key == nullptr)
        return zyr::failOpenSSL(tag == TAG_ENCRYPTED_KEY ? RC_BAD_PIN : RC_PSE_UNUSABLE, "PSE key does not decode");
    } else if (tag == TAG_OWN || tag == TAG_CERT) {
      ZyrCertificate* c = fromDer(record);
      if (c == nullptr) return zyr::failOpenSSL(RC_PSE_UNUSABLE, "PSE certificate does not decode");
      // A further own certificate is not refused but joins the other certificates.
      if (tag == TAG_OWN && pse.own == nullptr)
        pse.own = c;
      else
        pse.certs.items.push_back(c);
    } else {
      return zyr::fail(RC_PSE_UNUSABLE, "PSE " + path + " holds an unknown record");
    }
  }
  return 0;
}

// Places a relative name below secudir when that is set. With "/sec", "a.pse" becomes
// "/sec/a.pse", while "/x/a.pse" and "#MEMPSE1" stay as they are. An empty name stays empty.
std::string pathOf(char const* name) {
  std::string path = name;
  if (!path.empty() && path[0] != '/' && !isMemory(path) && !zyr::secudir().empty()) path = zyr::secudir() + "/" + path;
  return path;
}

// The options of a PSE command: "-x" PIN, "-z" password, "-p" PSE, "-S"
// output file (when followed by a value), "-sBITS", flags; the rest positional.
struct Options {
  // Keyed by the option with its dash. An option given twice keeps its last value.
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> positional;
  // Looks in both places because "-S" lands in flags or in values depending on what follows it.
  bool has(char const* flag) const {
    for (auto const& f : flags)
      if (f == flag) return true;
    return values.count(flag) != 0;
  }
  std::string value(char const* name) const {
    auto const it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
};

bool parseOptions(int argc, char const* const* argv, Options& out) {
  if (argc < 0 || (argc > 0 && argv == nullptr)) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) return false;
    std::string const a = argv[i];
    // "-S out.p12" is an option with a value, but "-S -a" is two flags. The other four take the
    // next argument whatever it looks like, so a PIN may begin with a dash.
    bool const takesValue = a == "-p" || a == "-x" || a == "-z" || a == "-n" ||
                            (a == "-S" && i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-');
    if (takesValue) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return false;
      out.values[a] = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      out.flags.push_back(a);
    } else {
      out.positional.push_back(a);
    }
  }
  // Each command works on a PSE, so a missing or empty "-p" is refused here for all of them.
  return !out.value("-p").empty();
}

X509_NAME* parseName(std::string const& text) {
  // "CN=host, O=Org, C=DE": comma-separated, in the order written
  X509_NAME* name = X509_NAME_new();
  if (name == nullptr) return nullptr;
  std::size_t at = 0;
  // Runs once more when the text ends in a comma; that empty part is skipped. For "CN=a, O=b" the
  // first comma is at 4, so the next part starts at 5, loses its blank and becomes "O=b". A comma
  // cannot be part of a value, since there is no escape for it.
  while (at <= text.size()) {
    std::size_t const end = std::min(text.find(',', at), text.size());
    std::string part = text.substr(at, end - at);
    at = end + 1;
    std::size_t const b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part = part.substr(b);
    std::size_t const eq = part.find('=');
    // The type before "=" has to be one OpenSSL knows. The -1 arguments take the value up to its
    // terminator and append the entry at the end, and the final 0 starts a new name component, so
    // the written order is kept.
    if (eq == std::string::npos || eq == 0 ||
        X509_NAME_add_entry_by_txt(name, part.substr(0, eq).c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<unsigned char const*>(part.c_str() + eq + 1), -1, -1, 0) != 1) {
      X509_NAME_free(name);
      return nullptr;
    }
  }
  // Text of nothing but blanks and commas passes the loop without an error, but would give a
  // certificate with no subject.
  if (X509_NAME_entry_count(name) == 0) {
    X509_NAME_free(name);
    return nullptr;
  }
  return name;
}

// Subject and issuer are the same name, which lets chainOf stop at this certificate. Signing comes
// last because the signature covers all fields set before it. The validity is 20 * 365 = 7300
// days, or 630720000 seconds, which still fits a 32-bit long.
X509* selfSigned(EVP_PKEY* key, X509_NAME* name) {
  X509* x = zyr::newCertificate();
  bool ok = x != nullptr && X509_set_subject_name(x, name) == 1 && X509_set_issuer_name(x, name) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), 20L * 365 * 24 * 3600) != nullptr && X509_set_pubkey(x, key) == 1 &&
            X509_sign(x, key, EVP_sha256()) > 0;
  if (!ok) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

int noMemory(char const* what) { return zyr::fail(RC_NO_MEMORY, std::string("out of memory: ") + what); }

// The chain of `start` (included) up to its root, from the PSE's certificates.
void chainOf(ZyrProfile const& pse, ZyrCertificate* start, Certs& out) {
  ZyrCertificate* at = start;
  // Expects an empty list, since its size doubles as the step count. The limit of 16 ends the walk
  // when certificates name each other as issuers.
  while (at != nullptr && out.items.size() < 16) {
    out.items.push_back(share(at));
    if (X509_check_issued(at->x509, at->x509) == X509_V_OK) break;
    ZyrCertificate* issuer = nullptr;
    // The first match wins, so the own certificate has precedence over the others. The comparison
    // goes by content, so a second copy of the current certificate is not taken for its issuer.
    auto consider = [&](ZyrCertificate* c) {
      if (issuer == nullptr && c != nullptr && !sameCertificate(c->x509, at->x509) &&
          X509_check_issued(c->x509, at->x509) == X509_V_OK)
        issuer = c;
    };
    consider(pse.own);
    for (ZyrCertificate* c : pse.certs.items) consider(c);
    at = issuer;
  }
}

bool holds(ZyrProfile const& pse, X509* x) {
  if (pse.own != nullptr && sameCertificate(pse.own->x509, x)) return true;
  for (ZyrCertificate* c : pse.certs.items)
    if (sameCertificate(c->x509, x)) return true;
  return false;
}

}  // namespace

ZYR_API int KvwOpenProfile(char const* name, unsigned int nameLength, char const* pin, unsigned int pinLength, void*,
                           unsigned int, ZyrProfile** profile) {
  // The name is taken by its length and need not be terminated. Once the arguments are accepted,
  // *profile is null after any failure, so a caller can pass it to KvwCloseProfile regardless.
  if (profile == nullptr || name == nullptr || nameLength == 0) return RC_ARGUMENT;
  *profile = nullptr;
  ZyrProfile* pse = new (std::nothrow) ZyrProfile;
  if (pse == nullptr) return noMemory("PSE");
  pse->path = pathOf(std::string(name, nameLength).c_str());
  // A PIN of length 0 is the same as none and opens only an unencrypted PSE.
  if (pin != nullptr) pse->pin.assign(pin, pinLength);
  Bytes data;
  int rc = readFile(pse->path, data);
  // a memory PSE nothing was written to yet opens empty
  if (rc == 0 && !(data.empty() && isMemory(pse->path))) rc = parse(data, *pse);
  // These are the raw bytes of the PSE and may hold an unencrypted key, so they are wiped on
  // success and failure alike.
  OPENSSL_cleanse(data.data(), data.size());
  if (rc != 0) {
    // parse may have stopped halfway with a key or certificates already in the profile; the caller
    // does not get to see such a partial one.
    delete pse;
    return rc;
  }
  *profile = pse;
  return 0;
}

ZYR_API int KvwCloseProfile(ZyrProfile** profile) {
  if (profile == nullptr) return RC_ARGUMENT;
  // Deleting null does nothing, and the variable is cleared afterwards, so a second close of the
  // same variable has no effect.
  delete *profile;
  *profile = nullptr;
  return 0;
}

// The caller receives a reference of its own, to be given back with KvwFreeCertificate. A PSE
// without own certificate sets null and returns RC_NOT_FOUND.
ZYR_API int KvwGetOwnCertificate(ZyrProfile* pse, ZyrCertificate** certificate) {
  if (pse == nullptr || certificate == nullptr) return RC_ARGUMENT;
  *certificate = pse->own == nullptr ? nullptr : share(pse->own);
  return pse->own == nullptr ? RC_NOT_FOUND : 0;
}

ZYR_API int KvwFreeCertificate(ZyrCertificate** certificate) {
  aux_free_Certificate(certificate);
  return 0;
}

// The list is a snapshot with its own references: a later KvwPutCertificate does not show up in
// it. The own certificate is not included.
ZYR_API int KvwGetCertificateList(ZyrProfile* pse, ZyrCertificateList** list) {
  if (pse == nullptr || list == nullptr) return RC_ARGUMENT;
  *list = new (std::nothrow) ZyrCertificateList;
  if (*list == nullptr) return noMemory("certificate list");
  for (ZyrCertificate* c : pse->certs.items) (*list)->certs.items.push_back(share(c));
  return 0;
}

ZYR_API int KvwGetCertificateChain(ZyrProfile* pse, ZyrCertificate* certificate, ZyrCertificateList** list) {
  if (pse == nullptr || list == nullptr) return RC_ARGUMENT;
  *list = nullptr;
  // Null stands for the own certificate. Any other certificate works too, even one the PSE does
  // not hold; only its issuers are looked up there.
  ZyrCertificate* start = certificate != nullptr ? certificate : pse->own;
  if (start == nullptr) return zyr::fail(RC_NOT_FOUND, "no certificate to build a chain for");
  auto* out = new (std::nothrow) ZyrCertificateList;
  if (out == nullptr) return noMemory("certificate list");
  chainOf(*pse, start, out->certs);
  *list = out;
  return 0;
}

ZYR_API int KvwEnumCertificateList(ZyrCertificateList* list, ZyrCertificate** certificate) {
  if (list == nullptr || certificate == nullptr) return RC_ARGUMENT;
  // The position is kept in the list itself, so two loops over one list share it. Each certificate
  // handed out is a new reference that the caller has to free.
  if (list->next >= list->certs.items.size()) return RC_END_OF_LIST;
  *certificate = share(list->certs.items[list->next++]);
  return 0;
}

ZYR_API int KvwFreeCertificateList(ZyrCertificateList** list) {
  if (list == nullptr) return RC_ARGUMENT;
  delete *list;
  *list = nullptr;
  return 0;
}

ZYR_API int KvwPutCertificate(ZyrProfile* pse, ZyrCertificate* certificate) {
  if (pse == nullptr || certificate == nullptr) return RC_ARGUMENT;
  // The own certificate counts as held too, so it cannot be added a second time as a trusted one.
  if (holds(*pse, certificate->x509)) return RC_ALREADY_THERE;
  pse->certs.items.push_back(share(certificate));
  int const rc = save(*pse, false);
  // Takes the certificate back out when saving failed, so that the open profile and the stored PSE
  // still agree.
  if (rc != 0) {
    aux_free_Certificate(&pse->certs.items.back());
    pse->certs.items.pop_back();
  }
  return rc;
}

// zyrcr_get_pse: [-noreq] [-sBITS] -p PSE [-x PIN] SUBJECT: a new PSE file
// with an RSA key and a self-signed certificate of the subject.
ZYR_API int zyrcr_get_pse(int argc, char const* const* argv, long, long) {
  Options o;
  if (!parseOptions(argc, argv, o) || o.positional.size() != 1)
    return zyr::fail(RC_ARGUMENT, "zyrcr_get_pse: -p PSE and a subject name are needed");
  // The default size, which is also the smallest accepted.
  int bits = 2048;
  // "-s4096" gives 4096, and the last such flag wins. Text that is no number gives 0, which the
  // range test then refuses.
  for (auto const& f : o.flags)
    if (f.size() > 2 && f.compare(0, 2, "-s") == 0) bits = std::atoi(f.c_str() + 2);
  if (bits < 2048 || bits > 16384) return zyr::fail(RC_ARGUMENT, "zyrcr_get_pse: key size out of range");
  X509_NAME* name = parseName(o.positional[0]);
  if (name == nullptr) return zyr::fail(RC_ARGUMENT, "zyrcr_get_pse: subject name does not parse");
  ZyrProfile pse;
  pse.path = pathOf(o.value("-p").c_str());
  pse.pin = o.value("-x");
  // The argument is variadic and read as a size_t, so the cast is required; a plain int could be
  // read wrongly.
  pse.key = EVP_PKEY_Q_keygen(zyr::libctx(), nullptr, "RSA", static_cast<size_t>(bits));
  X509* x = pse.key == nullptr ? nullptr : selfSigned(pse.key, name);
  X509_NAME_free(name);
  if (x == nullptr) return zyr::failOpenSSL(RC_NO_MEMORY, "creating the key and certificate");
  pse.own = wrap(x);
  if (pse.own == nullptr) return noMemory("certificate");
  // Exclusive: an existing file or a memory PSE with content is refused, so a key in use is not
  // overwritten.
  return save(pse, true);
}

// zyrcr_gen_verify_pse: -p PSE [-x PIN] [-S]: a new PSE without key, for
// trusted certificates.
ZYR_API int zyrcr_gen_verify_pse(int argc, char const* const* argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) return zyr::fail(RC_ARGUMENT, "zyrcr_gen_verify_pse: -p PSE is needed");
  ZyrProfile pse;
  pse.path = pathOf(o.value("-p").c_str());
  pse.pin = o.value("-x");
  // With neither key nor certificates the file is head and digest only, 45 bytes. Certificates are
  // added later with KvwPutCertificate.
  return save(pse, true);
}

namespace {

// Fills `pse` from PKCS#12 data; the first certificate matching the key is
// the own one. Without key the certificates become trusted ones when allowed.
int fromPkcs12(void const* data, unsigned int length, std::string const& password, bool allowInvalid, bool allowNoKey,
               ZyrProfile& pse) {
  unsigned char const* p = static_cast<unsigned char const*>(data);
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(length));
  if (p12 == nullptr) return zyr::failOpenSSL(ZYR_ERR_DECODE, "PKCS#12 data do not decode");
  EVP_PKEY* key = nullptr;
  X509* own = nullptr;
  STACK_OF(X509)* ca = nullptr;
  // On success the key, the certificate and the stack all belong to this function. They are either
  // moved into the profile or freed at the end.
  int const parsed = PKCS12_parse(p12, password.c_str(), &key, &own, &ca);
  PKCS12_free(p12);
  if (parsed != 1) return zyr::failOpenSSL(RC_BAD_PIN, "PKCS#12 data do not open with the password");
  int rc = 0;
  if (key == nullptr && !allowNoKey) {
    rc = zyr::fail(RC_NO_PRIVATE_KEY, "PKCS#12 data hold no private key");
  } else if (own != nullptr && !allowInvalid &&
             (X509_cmp_current_time(X509_get0_notBefore(own)) >= 0 ||
              X509_cmp_current_time(X509_get0_notAfter(own)) <= 0)) {
    // X509_cmp_current_time gives a negative value for a time that has passed, a positive one for
    // a future time and 0 on error. A start that is not negative or an end that is not positive
    // fails, so an unreadable date counts as invalid. Only the own certificate is tested.
    rc = zyr::fail(RC_INVALID_CERTIFICATE, "PKCS#12 certificate is not valid now");
  }
  if (rc == 0) {
    pse.key = key;
    // Cleared because the profile now owns the key and the cleanup below would free it again.
    key = nullptr;
    if (own != nullptr && pse.key != nullptr) {
      pse.own = wrap(own);
      // wrap frees the certificate itself when it fails, so the pointer is given up whatever the
      // result.
      own = nullptr;
      if (pse.own == nullptr) rc = noMemory("certificate");
    } else if (own != nullptr) {
      ZyrCertificate* c = wrap(own);
      own = nullptr;
      if (c == nullptr)
        rc = noMemory("certificate");
      else
        pse.certs.items.push_back(c);
    }
    // Takes each certificate off the front of the stack before wrapping it, which keeps the order
    // and leaves only untouched ones for the cleanup.
    while (rc == 0 && ca != nullptr && sk_X509_num(ca) > 0) {
      ZyrCertificate* c = wrap(sk_X509_shift(ca));
      if (c == nullptr)
        rc = noMemory("certificate");
      else
        pse.certs.items.push_back(c);
    }
  }
  EVP_PKEY_free(key);
  X509_free(own);
  sk_X509_pop_free(ca, X509_free);
  return rc;
}

}  // namespace

// zyrcr_import_p12: -p PSE -z PASSWORD [-x PIN] [-S] [-a] [-n 0], data,
// length: the PSE (replaced when it exists) from PKCS#12 data. "-a" accepts a
// certificate that is not valid now; "-n 0" accepts data without a key.
ZYR_API int zyrcr_import_p12(int argc, char const* const* argv, void const* data, unsigned int length) {
  Options o;
  if (!parseOptions(argc, argv, o) || data == nullptr || length == 0)
    return zyr::fail(RC_ARGUMENT, "zyrcr_import_p12: -p PSE and data are needed");
  ZyrProfile pse;
  pse.path = pathOf(o.value("-p").c_str());
  pse.pin = o.value("-x");
  // "-z" opens the PKCS#12 data while "-x" protects the new PSE; the two are independent. Nothing
  // is stored unless the data were taken over completely.
  int const rc = fromPkcs12(data, length, o.value("-z"), o.has("-a"), o.value("-n") == "0", pse);
  return rc != 0 ? rc : save(pse, false);
}

namespace {

// On success the caller has to close the profile, and can rely on both key and own certificate
// being there. On failure there is nothing to close.
int openForExport(Options const& o, ZyrProfile*& pse) {
  std::string const pin = o.value("-x");
  std::string const name = o.value("-p");
  int rc = KvwOpenProfile(name.c_str(), static_cast<unsigned int>(name.size()), pin.c_str(),
                          static_cast<unsigned int>(pin.size()), nullptr, 0, &pse);
  if (rc == 0 && (pse->key == nullptr || pse->own == nullptr)) {
    KvwCloseProfile(&pse);
    rc = zyr::fail(RC_NO_PRIVATE_KEY, "PSE " + name + " holds no own key");
  }
  return rc;
}

// The pointer leads into the BIO's own buffer, so the text is copied before the BIO is freed.
std::string bioText(BIO* bio) {
  char* p = nullptr;
  long const n = BIO_get_mem_data(bio, &p);
  return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

// zyrcr_export_p8: -p PSE [-x PIN] -z PASSWORD, buffer, capacity, &written:
// the own certificate and its private key as PEM (PKCS#8, encrypted when a
// password is given).
ZYR_API int zyrcr_export_p8(int argc, char const* const* argv, void* buffer, unsigned int capacity,
                            unsigned int* written) {
  Options o;
  if (!parseOptions(argc, argv, o) || buffer == nullptr || written == nullptr)
    return zyr::fail(RC_ARGUMENT, "zyrcr_export_p8: -p PSE and a buffer are needed");
  ZyrProfile* pse = nullptr;
  int rc = openForExport(o, pse);
  if (rc != 0) return rc;
  std::string const password = o.value("-z");
  // BIO_new and BIO_free are entry points of this library; OpenSSL's own are
  // reached under other names.
  BIO* bio = BIO_new_ex(zyr::libctx(), BIO_s_secmem());
  // The certificate comes first, then the key. Without a password the key block is a plain
  // "PRIVATE KEY", which importPEM of the key converter accepts; with one it is an "ENCRYPTED
  // PRIVATE KEY", which importPEM refuses.
  bool ok = bio != nullptr && PEM_write_bio_X509(bio, pse->own->x509) == 1 &&
            PEM_write_bio_PKCS8PrivateKey(bio, pse->key, password.empty() ? nullptr : EVP_aes_256_cbc(),
                                          password.empty() ? nullptr : password.data(),
                                          static_cast<int>(password.size()), nullptr, nullptr) == 1;
  KvwCloseProfile(&pse);
  std::string text = ok ? bioText(bio) : std::string();
  BIO_vfree(bio);
  if (!ok) return zyr::failOpenSSL(RC_NO_MEMORY, "PEM export");
  // The text is copied without a terminator, so the caller has to go by *written. When the buffer
  // is too small, *written is left unchanged.
  if (text.size() > capacity) {
    rc = zyr::fail(RC_BUFFER_TOO_SMALL, "buffer too small for the PEM export");
  } else {
    std::memcpy(buffer, text.data(), text.size());
    *written = static_cast<unsigned int>(text.size());
  }
  OPENSSL_cleanse(text.data(), text.size());
  return rc;
}

// zyrcr_export_p12: -p PSE [-x PIN] -z PASSWORD -S FILE: the own key,
// certificate and chain as a new PKCS#12 file (0600).
ZYR_API int zyrcr_export_p12(int argc, char const* const* argv, long, long, long) {
  Options o;
  if (!parseOptions(argc, argv, o) || o.value("-S").empty() || o.value("-z").empty())
    return zyr::fail(RC_ARGUMENT, "zyrcr_export_p12: -p PSE, -z password and -S file are needed");
  ZyrProfile* pse = nullptr;
  int rc = openForExport(o, pse);
  if (rc != 0) return rc;
  STACK_OF(X509)* ca = sk_X509_new_null();
  Certs chain;
  chainOf(*pse, pse->own, chain);
  // Starts at 1 because entry 0 is the own certificate, which PKCS12_create_ex receives
  // separately.
  for (std::size_t i = 1; ca != nullptr && i < chain.items.size(); ++i)
    if (sk_X509_push(ca, chain.items[i]->x509) <= 0) break;
  std::string const password = o.value("-z");
  // The zeros choose OpenSSL's defaults for the algorithms and iteration counts.
  PKCS12* p12 = ca == nullptr ? nullptr
                              : PKCS12_create_ex(password.c_str(), nullptr, pse->key, pse->own->x509, ca, 0, 0, 0, 0, 0,
                                                 zyr::libctx(), nullptr);
  // The stack only borrowed the certificates, so just the stack is freed; chain still holds their
  // references.
  sk_X509_free(ca);
  KvwCloseProfile(&pse);
  unsigned char* out = nullptr;
  int const n = p12 == nullptr ? 0 : i2d_PKCS12(p12, &out);
  PKCS12_free(p12);
  if (n <= 0) return zyr::failOpenSSL(RC_NO_MEMORY, "PKCS#12 export");
  Bytes data(out, out + n);
  OPENSSL_free(out);
  // The name from "-S" is used as written and not placed below secudir as PSE names are. An
  // existing file is refused.
  return writeFileAtomically(o.value("-S"), std::move(data), true);
}

// Memory PSEs. A generated name stays valid until the PSE is deleted.
ZYR_API int zyr_create_memory_PSE(char const** name) {
  if (name == nullptr) return RC_ARGUMENT;
  std::lock_guard<std::mutex> lock(memory().mutex);
  std::string generated;
  // The counter starts at 0, so the first name is "#MEMPSE1". The loop skips names that
  // zyr_create_named_memory_PSE has already taken. The pointer handed out leads into the map's
  // key, so callers must not free it.
  do generated = "#MEMPSE" + std::to_string(++memory().next);
  while (memory().items.count(generated) != 0);
  *name = memory().items.emplace(generated, Bytes()).first->first.c_str();
  return 0;
}

ZYR_API int zyr_create_named_memory_PSE(char const* name) {
  if (name == nullptr || !isMemory(name)) return zyr::fail(RC_ARGUMENT, "a memory PSE name begins with #");
  std::lock_guard<std::mutex> lock(memory().mutex);
  // emplace leaves an existing entry untouched, so a name in use keeps its content.
  if (!memory().items.emplace(name, Bytes()).second)
    return zyr::fail(RC_FILE_EXISTS, std::string("memory PSE ") + name + " exists");
  return 0;
}

ZYR_API int zyr_delete_memory_PSE(char const* name) {
  if (name == nullptr) return RC_ARGUMENT;
  std::lock_guard<std::mutex> lock(memory().mutex);
  auto const it = memory().items.find(name);
  if (it == memory().items.end()) return RC_PSE_NOT_FOUND;
  // Wiped before the entry is erased, since erasing only frees the memory. A name pointer from
  // zyr_create_memory_PSE is invalid from here on.
  wipe(it->second);
  memory().items.erase(it);
  return 0;
}

// The bytes of a PSE file become the memory PSE's content (checked on opening).
ZYR_API int zyr_load_memory_PSE(char const* name, void const* data, unsigned long long length) {
  if (name == nullptr || data == nullptr || length == 0 || length > kMaxFile) return RC_ARGUMENT;
  auto const* bytes = static_cast<unsigned char const*>(data);
  // Not exclusive, so earlier content is replaced, but the name has to exist already. Damaged
  // bytes are accepted here and show up when the PSE is opened.
  return writeMemory(name, Bytes(bytes, bytes + length), false);
}

// With a null buffer answers the size; otherwise copies when *size suffices.
ZYR_API int zyr_save_memory_PSE(char const* name, void* buffer, std::size_t* size) {
  if (name == nullptr || size == nullptr) return RC_ARGUMENT;
  std::lock_guard<std::mutex> lock(memory().mutex);
  auto const it = memory().items.find(name);
  // A PSE that exists but was not written to yet gets the same answer as a missing one, because
  // there are no bytes to save.
  if (it == memory().items.end() || it->second.empty()) {
    *size = 0;
    return zyr::fail(RC_PSE_NOT_FOUND, std::string("no memory PSE ") + name);
  }
  std::size_t const needed = it->second.size();
  if (buffer != nullptr && *size < needed) return zyr::fail(RC_BUFFER_TOO_SMALL, "buffer too small for the PSE");
  if (buffer != nullptr) std::memcpy(buffer, it->second.data(), needed);
  *size = needed;
  return 0;
}

namespace zyr {

ZyrCertificate* wrapCertificate(X509* x) { return wrap(x); }

X509* newCertificate() {
  X509* x = X509_new_ex(libctx(), nullptr);
  unsigned char serial[16];
  BIGNUM* bn = nullptr;
  bool ok = x != nullptr && RAND_bytes_ex(libctx(), serial, sizeof serial, 0) == 1;
  if (ok) {
    // Clears the top bit so that the serial number needs no leading zero byte in DER and stays
    // within 16 bytes: a first byte of ff becomes 7f. The other 127 bits remain random.
    serial[0] &= 0x7f;
    bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // X509_get_serialNumber returns the certificate's own field, so the number is written directly
    // into it and only bn has to be freed.
    ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr &&
         X509_set_version(x, X509_VERSION_3) == 1;
  }
  BN_free(bn);
  if (!ok) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

// Not exclusive: overwrites what is stored under the profile's path. For a name beginning with "#"
// the memory PSE has to exist already, which is why exportToMemoryPSE creates it first.
int savePse(ZyrProfile const& pse) { return save(pse, false); }

// Closes the profile when the object goes out of scope, so callers may return early. With nothing
// opened the pointer is null and this does nothing.
OpenPse::~OpenPse() { KvwCloseProfile(&pse); }

int OpenPse::open(std::string const& name) {
  // Reported as a missing PSE, where KvwOpenProfile would answer an empty name with an argument
  // error.
  if (name.empty()) return fail(RC_PSE_NOT_FOUND, "no PSE named");
  // Opens without a PIN, so a PSE that is protected by one fails with RC_BAD_PIN.
  return KvwOpenProfile(name.data(), static_cast<unsigned int>(name.size()), nullptr, 0, nullptr, 0, &pse);
}

}  // namespace zyr
