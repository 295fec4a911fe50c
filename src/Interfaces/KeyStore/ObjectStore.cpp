/*
 * Keeps named objects in a single file that is held as one image in memory: a plain header, a
 * second header, a chain of index pages and the data blocks, all but the first encrypted when a
 * password is used. Open checks or creates the file, derives the key and loads the index into
 * m_state. Later object operations, apart from ObjectExists, hold a Session, which locks the file
 * and takes in changes of other processes. AddObject and RemoveObject work on a copy of m_state,
 * let persist write it as a complete new file and move it into m_state after that has succeeded.
 */
#include "Interfaces/KeyStore/ObjectStore.hpp"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Interfaces/KeyStore/Ciphers.hpp"
#include "Interfaces/KeyStore/ObjectStoreFile.hpp"
#include "Interfaces/KeyStore/UUID.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using namespace ObjectStoreCode;
using Communication::Protocol::detail::load;
using Communication::Protocol::detail::store;

namespace {

// The 14 letters are followed by two zero bytes, and comparisons cover all 16. In UH and EH the
// name Magic is an offset instead; the unqualified name means this text.
constexpr char Magic[16] = "QDXObjectStore";

// Unencrypted header.
namespace UH {
// Byte offsets into the plain header, which is readable without a key. StoreUUID serves twice, as
// salt of the key derivation and as IV of the encrypted header, so changing it makes a protected
// store unreadable.
constexpr unsigned Magic = 0, Version = 16, Flags = 20, EncryptedOffset = 24, StoreUUID = 32;
constexpr std::uint32_t Initialised = 1, Protected = 2;
}  // namespace UH
// Encrypted header.
namespace EH {
// The recovery fields take 4 + 8 + 8 = 20 bytes from offset 52, which is the range recover clears.
// PageIV belongs to the first index page; the link entries have an IV field for the later ones.
constexpr unsigned Magic = 0, Flags = 16, Size = 20, AllocationUnit = 24, WriteCounter = 28, PageIV = 32, PageSize = 48,
                   RecoveryLength = 52, RecoveryCopy = 56, RecoveryPage = 64;
constexpr std::uint32_t RecoveryPending = 1;
}  // namespace EH
// Index entry.
namespace IE {
// The name fills bytes 0 to 83 and may lack a terminating zero. Offset and Allocated sit together
// at 88 to 99, which lets RemoveObject clear the rest and keep the block with the entry. A Link
// entry points to the next index page.
constexpr unsigned Name = 0, NameSize = 84, DataLength = 84, Offset = 88, Allocated = 96, State = 100, Type = 104,
                   Flags = 106, Encrypted = 108, IV = 110;
constexpr std::uint16_t Free = 0, Link = 1, Object = 2;
}  // namespace IE

constexpr unsigned AllocationUnit = 16;
constexpr unsigned HmacSize = 32;

// Rounds up to whole units of 16: 16 stays 16 and 17 becomes 32.
std::uint64_t roundUp(std::uint64_t n) { return (n + AllocationUnit - 1) / AllocationUnit * AllocationUnit; }

// Copies to a buffer one byte longer, since a name filling all 84 bytes has no zero for strcasecmp
// to stop at. Names that differ only in case mean the same object.
bool nameEquals(const unsigned char* entryName, const char* name) {
  char stored[IE::NameSize + 1];
  std::memcpy(stored, entryName, IE::NameSize);
  stored[IE::NameSize] = '\0';
  return ::strcasecmp(stored, name) == 0;
}

std::size_t storedNameLength(const unsigned char* entryName) {
  const void* zero = std::memchr(entryName, 0, IE::NameSize);
  return zero == nullptr ? IE::NameSize : std::size_t(static_cast<const unsigned char*>(zero) - entryName);
}

// Looks at all n bytes even after a difference, so the time taken does not show where two HMACs
// part.
bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  unsigned char diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Locks the file for one operation and refreshes the index; unlocks on every path.
class ObjectStoreImpl::Session {
 public:
  // Callers test code() before they touch m_state. On a store that is not open nothing is locked;
  // after a failed refresh the lock is held until the destructor runs.
  explicit Session(ObjectStoreImpl& store) : m_store(store) {
    if (!store.m_open) {
      m_code = NotOpen;
      return;
    }
    // A failed call of an earlier operation must not block this one.
    store.file().ClearError();
    // The lock comes before refresh, so that other processes using the lock cannot replace the
    // file between the reading and the end of the operation.
    store.file().Lock();
    m_locked = true;
    m_code = store.refresh();
  }
  ~Session() {
    if (m_locked) m_store.file().Unlock();
  }
  [[nodiscard]] int code() const noexcept { return m_code; }

 private:
  ObjectStoreImpl& m_store;
  bool m_locked = false;
  int m_code = OK;
};

ObjectStoreImpl::ObjectStoreImpl() = default;

ObjectStoreImpl::~ObjectStoreImpl() { clearState(); }

std::unique_ptr<ObjectStore> CreateObjectStore() { return std::make_unique<ObjectStoreImpl>(); }

// Makes a file object on first need, so one set by SetObjectStoreFile beforehand is used instead.
ObjectStoreFile& ObjectStoreImpl::file() {
  if (m_file == nullptr) {
    m_ownedFile = std::make_unique<ObjectStoreFile>();
    m_file = m_ownedFile.get();
  }
  return *m_file;
}

// The given file is not owned and must outlive this store, whose destructor still closes it. After
// null, file() creates its own again.
void ObjectStoreImpl::SetObjectStoreFile(ObjectStoreFile* newFile) {
  m_ownedFile.reset();
  m_file = newFile;
}

// Open also runs this before it starts and after a failure, so that no key or index of an earlier
// attempt remains.
void ObjectStoreImpl::clearState() {
  if (m_file != nullptr) m_file->Close();
  m_state = State();
  m_writeCounter = 0;
  m_key.wipe();
  m_key = ClientEncryption::SecretBytes();
  m_open = false;
}

void ObjectStoreImpl::Close() { clearState(); }

// The bytes a block takes in the file. With a provider an object of 100 bytes needs 100 + 32 for
// the HMAC, rounded up to 144; without one it needs 112.
std::uint32_t ObjectStoreImpl::allocatedSize(std::uint32_t length) const noexcept {
  return static_cast<std::uint32_t>(m_provider != nullptr ? roundUp(std::uint64_t(length) + HmacSize)
                                                          : roundUp(length));
}

// Without a provider new blocks are stored unencrypted, so the IV field is merely filled with
// zeros.
void ObjectStoreImpl::freshIV(unsigned char iv[16]) {
  if (m_provider != nullptr) {
    m_provider->getRandomBytes(iv, 16);
  } else {
    std::memset(iv, 0, 16);
  }
}

// length must be a multiple of 16 and out must have room for as much, since the result has the
// same size. Provider errors leave as exceptions, which Open, refresh and the object operations
// turn into codes.
void ObjectStoreImpl::aes(bool encrypt, const unsigned char* iv, const unsigned char* in, std::size_t length,
                          unsigned char* out) {
  void* context = nullptr;
  m_provider->initCipher(context);
  // Releases the context on each way out, also when a provider call throws. Its own provider
  // errors are caught here, because an exception leaving a destructor during unwinding would end
  // the program.
  struct Cleanup {
    Crypto::Provider::Provider& p;
    void*& c;
    ~Cleanup() {
      try {
        p.cleanupCipher(c);
      } catch (const mion::exception& e) {
        e.mark_processed();
      }
    }
  } cleanup{*m_provider, context};
  const auto n = static_cast<std::uint32_t>(length);
  std::uint32_t produced = n;
  if (encrypt) {
    m_provider->encryptInit(context, "aes-256-cbc", m_key.data(), iv, false);
    m_provider->encryptUpdate(context, in, n, out, produced);
    // The final call gets the room that is left behind the bytes already written.
    std::uint32_t more = n - produced;
    m_provider->encryptFinal(context, out + produced, more);
  } else {
    m_provider->decryptInit(context, "aes-256-cbc", m_key.data(), iv, false);
    m_provider->decryptUpdate(context, in, n, out, produced);
    std::uint32_t more = n - produced;
    m_provider->decryptFinal(context, out + produced, more);
  }
}

// Runs over the plain data without its zero padding, so writing and reading have to pass the same
// length.
void ObjectStoreImpl::hmac(const unsigned char* data, std::size_t length, unsigned char out[32]) const {
  Crypto::Primitive::HMACSHA256 mac;
  mac.initialize(m_key.data(), m_key.size());
  mac.update(data, length);
  mac.final(out, 32);
}

// Puts a block into the image in memory, not into the file. An encrypted block is the 32-byte HMAC
// followed by the cipher text of the padded data: 20 bytes become 32 + 32. The image may be
// reallocated here, so pointers into it do not survive the call.
int ObjectStoreImpl::writeBlock(State& s, std::uint64_t offset, std::uint32_t allocated, const unsigned char* iv,
                                bool encrypted, const unsigned char* data, std::uint32_t length) {
  if (encrypted) {
    if (m_provider == nullptr || allocated < roundUp(length) + HmacSize) return Corrupt;
    if (s.image.size() < offset + allocated) s.image.resize(offset + allocated);
    unsigned char* block = s.image.data() + offset;
    hmac(data, length, block);
    // The buffer starts out as zeros, so the bytes behind the data are the padding.
    ClientEncryption::SecretBytes plain(roundUp(length));
    if (length != 0) std::memcpy(plain.data(), data, length);
    aes(true, iv, plain.data(), plain.size(), block + HmacSize);
  } else {
    if (s.image.size() < offset + length) s.image.resize(offset + length);
    if (length != 0) std::memcpy(s.image.data() + offset, data, length);
  }
  return OK;
}

// For an encrypted block, length has to be the length it was written with, as the HMAC covers
// exactly those bytes. out is filled after the checks have passed, so on an error it keeps its old
// content.
int ObjectStoreImpl::readBlock(const State& s, std::uint64_t offset, std::uint32_t allocated, const unsigned char* iv,
                               bool encrypted, unsigned char* out, std::uint32_t length) {
  if (!encrypted) {
    if (offset > s.image.size() || s.image.size() - offset < length) return ReadFailed;
    if (length != 0) std::memcpy(out, s.image.data() + offset, length);
    return OK;
  }
  if (m_provider == nullptr) return Corrupt;
  // Comparing offset first keeps the subtraction from wrapping, whatever a damaged entry contains.
  if (allocated <= HmacSize || offset > s.image.size() || s.image.size() - offset < allocated) return ReadFailed;
  // The whole body is decrypted, even when a small object sits in a larger reused block. With 20
  // bytes in a block of 144, 112 bytes are decrypted; the stale tail does no harm, since a CBC
  // block does not depend on later ones and length cuts the tail off.
  const std::uint32_t body = allocated - HmacSize;
  if (body % AllocationUnit != 0 || length > body) return Corrupt;
  const unsigned char* block = s.image.data() + offset;
  ClientEncryption::SecretBytes plain(body);
  aes(false, iv, block + HmacSize, body, plain.data());
  unsigned char mac[32];
  hmac(plain.data(), length, mac);
  if (!sameBytes(mac, block, HmacSize)) return HmacMismatch;
  if (length != 0) std::memcpy(out, plain.data(), length);
  return OK;
}

// Entries are numbered through all pages: entry n is slot n % EntriesPerPage of page n /
// EntriesPerPage. The pointer goes into the page bytes, so a change needs writePage to reach the
// image.
unsigned char* ObjectStoreImpl::entry(State& s, std::uint32_t n) const {
  return s.pages[n / EntriesPerPage].bytes.data() + (n % EntriesPerPage) * EntrySize;
}

const unsigned char* ObjectStoreImpl::entry(const State& s, std::uint32_t n) const {
  return s.pages[n / EntriesPerPage].bytes.data() + (n % EntriesPerPage) * EntrySize;
}

// Free slots are skipped, but link entries are found too. AddObject therefore cannot take their
// names, and RemoveObject has to test the state of what it gets.
int ObjectStoreImpl::findEntry(const State& s, const char* name) const {
  for (std::uint32_t n = 0; n < s.entriesInUse; ++n) {
    const unsigned char* e = entry(s, n);
    if (load<std::uint16_t>(e + IE::State) != IE::Free && nameEquals(e + IE::Name, name)) return int(n);
  }
  return -1;
}

// The Protected flag decides here because parseEncryptedHeader goes by the same flag when it reads
// the header back.
void ObjectStoreImpl::storeEncryptedHeader(State& s) {
  unsigned char* target = s.image.data() + HeaderSize;
  if (m_provider != nullptr && (load<std::uint32_t>(s.header + UH::Flags) & UH::Protected) != 0) {
    aes(true, s.header + UH::StoreUUID, s.encryptedHeader, EncryptedHeaderSize, target);
  } else {
    std::memcpy(target, s.encryptedHeader, EncryptedHeaderSize);
  }
}

int ObjectStoreImpl::writePage(State& s, std::size_t page) {
  const Page& p = s.pages[page];
  return writeBlock(s, p.offset, p.allocated, p.iv, p.encrypted, p.bytes.data(), PageSize);
}

int ObjectStoreImpl::persist(State& s) {
  // The whole new file replaces the old one, so an interrupted write leaves
  // the previous store: the recovery record stays empty.
  store<std::uint32_t>(s.encryptedHeader + EH::WriteCounter,
                       load<std::uint32_t>(s.encryptedHeader + EH::WriteCounter) + 1);
  // The counter was raised first, so the stored header carries the new value, by which other
  // processes notice the change in refresh.
  storeEncryptedHeader(s);
  if (!file().Replace(s.image.data(), s.image.size())) return WriteFailed;
  // Taken over after the write has succeeded; after a failure the old counter still fits the old
  // file.
  m_writeCounter = load<std::uint32_t>(s.encryptedHeader + EH::WriteCounter);
  return OK;
}

// For a file shorter than the header the image keeps the bytes read, which lets Open tell an empty
// file from a cut one. A file above 2^31 bytes gives Corrupt.
int ObjectStoreImpl::readImage(State& s) {
  ObjectStoreFile& f = file();
  const unsigned long long size = f.GetFileSize();
  if (!f.IsOkay()) return ReadFailed;
  if (size > (1ull << 31)) return Corrupt;
  s.image.assign(size, 0);
  if (size != 0 && (!f.Position(0) || !f.Read(s.image.data(), size))) return ReadFailed;
  if (size < HeaderSize) return ReadFailed;
  std::memcpy(s.header, s.image.data(), HeaderSize);
  return OK;
}

// mismatchCode is what a wrong magic means to the caller. openExisting passes WrongPassword, as
// its key is freshly derived; refresh passes Corrupt, as its key has already worked. For a
// protected store m_key has to be set before the call.
int ObjectStoreImpl::parseEncryptedHeader(State& s, int mismatchCode) {
  const std::uint32_t offset = load<std::uint32_t>(s.header + UH::EncryptedOffset);
  if (offset != HeaderSize) return Corrupt;
  if (s.image.size() < FirstPageOffset) return ReadFailed;
  const unsigned char* stored = s.image.data() + HeaderSize;
  if ((load<std::uint32_t>(s.header + UH::Flags) & UH::Protected) != 0) {
    aes(false, s.header + UH::StoreUUID, stored, EncryptedHeaderSize, s.encryptedHeader);
  } else {
    std::memcpy(s.encryptedHeader, stored, EncryptedHeaderSize);
  }
  if (std::memcmp(s.encryptedHeader + EH::Magic, Magic, sizeof Magic) != 0) return mismatchCode;
  if (load<std::uint32_t>(s.encryptedHeader + EH::Size) != EncryptedHeaderSize ||
      load<std::uint32_t>(s.encryptedHeader + EH::AllocationUnit) != AllocationUnit ||
      load<std::uint32_t>(s.encryptedHeader + EH::PageSize) != PageSize) {
    return Corrupt;
  }
  return OK;
}

// Completes a pending recovery by copying the saved bytes over the page they belong to. They move
// as stored, without decryption. Zero or out-of-range fields give Corrupt before the image is
// touched.
int ObjectStoreImpl::recover(State& s) {
  const std::uint32_t length = load<std::uint32_t>(s.encryptedHeader + EH::RecoveryLength);
  const std::uint64_t copy = load<std::uint64_t>(s.encryptedHeader + EH::RecoveryCopy);
  const std::uint64_t page = load<std::uint64_t>(s.encryptedHeader + EH::RecoveryPage);
  if (length == 0 || copy == 0 || page == 0 || copy > s.image.size() || s.image.size() - copy < length ||
      page > s.image.size() || s.image.size() - page < length) {
    return Corrupt;
  }
  // The offsets come from the file and the two ranges may overlap, which memmove allows.
  std::memmove(s.image.data() + page, s.image.data() + copy, length);
  store<std::uint32_t>(s.encryptedHeader + EH::Flags,
                       load<std::uint32_t>(s.encryptedHeader + EH::Flags) & ~EH::RecoveryPending);
  std::memset(s.encryptedHeader + EH::RecoveryLength, 0, 20);
  return OK;
}

// Follows the chain of index pages from FirstPageOffset, then works out entriesInUse and
// endOfUsed, which the file does not store.
int ObjectStoreImpl::loadIndex(State& s) {
  s.pages.clear();
  Page p;
  p.offset = FirstPageOffset;
  p.allocated = allocatedSize(PageSize);
  std::memcpy(p.iv, s.encryptedHeader + EH::PageIV, 16);
  p.encrypted = m_provider != nullptr;
  const std::size_t maxPages = s.image.size() / PageSize + 1;  // a cycle cannot outrun the file
  for (;;) {
    if (s.pages.size() >= maxPages) return Corrupt;
    p.bytes.assign(PageSize, 0);
    if (const int rc = readBlock(s, p.offset, p.allocated, p.iv, p.encrypted, p.bytes.data(), PageSize); rc != OK) {
      return rc;
    }
    s.pages.push_back(p);
    // The last slot of each page is reserved for the link. In state Link it holds offset, size and
    // IV of the next page; in state Free the chain ends here.
    const unsigned char* link = s.pages.back().bytes.data() + (EntriesPerPage - 1) * EntrySize;
    const std::uint16_t state = load<std::uint16_t>(link + IE::State);
    if (state == IE::Link) {
      if (load<std::uint32_t>(link + IE::DataLength) != PageSize) return Corrupt;
      Page next;
      next.offset = load<std::uint64_t>(link + IE::Offset);
      next.allocated = load<std::uint32_t>(link + IE::Allocated);
      std::memcpy(next.iv, link + IE::IV, 16);
      next.encrypted = load<std::uint16_t>(link + IE::Encrypted) != 0;
      p = next;
      continue;
    }
    if (state != IE::Free) return Corrupt;
    break;
  }
  // Pages before the last count in full, link slot included. On the last page the highest used
  // slot decides: with two pages and slot 3 the highest, entriesInUse is EntriesPerPage + 4. Free
  // slots behind it are not counted, and neither are their blocks.
  const std::uint32_t earlier = static_cast<std::uint32_t>(s.pages.size() - 1) * EntriesPerPage;
  int highest = -1;
  for (int slot = int(EntriesPerPage) - 2; slot >= 0; --slot) {
    if (load<std::uint16_t>(s.pages.back().bytes.data() + slot * EntrySize + IE::State) != IE::Free) {
      highest = slot;
      break;
    }
  }
  s.entriesInUse = earlier + std::uint32_t(highest + 1);
  // New blocks are appended at endOfUsed, so it has to lie behind each index page and each block
  // of a counted entry. Free entries take part, because they keep their block for reuse.
  s.endOfUsed = 0;
  for (const Page& page : s.pages) s.endOfUsed = std::max<std::uint64_t>(s.endOfUsed, page.offset + page.allocated);
  for (std::uint32_t n = 0; n < s.entriesInUse; ++n) {
    const unsigned char* e = entry(s, n);
    const std::uint32_t allocated = load<std::uint32_t>(e + IE::Allocated);
    if (allocated != 0)
      s.endOfUsed = std::max<std::uint64_t>(s.endOfUsed, load<std::uint64_t>(e + IE::Offset) + allocated);
  }
  return OK;
}

// A null password works without encryption, while a given one needs the provider first. The file
// is locked and its owner checked before its content is read. On failure clearState undoes what
// was set up.
int ObjectStoreImpl::Open(const char* path, const char* password, bool create) {
  if (m_open) return AlreadyOpen;
  clearState();
  if (password != nullptr && m_provider == nullptr) {
    try {
      m_provider = &ClientEncryption::getVarbenCryptoProvider();
    } catch (const mion::exception& e) {
      e.mark_processed();
      return NoProvider;
    }
  }
  ObjectStoreFile& f = file();
  if (!f.Open(path, create ? ObjectStoreFile::ModeCreate : 0)) return OpenFailed;
  f.Lock();
  int rc = OK;
  bool emptyFile = false;
  if (!f.IsOwnedByCurrentUser()) {
    rc = NotOwner;
  } else {
    try {
      State s;
      rc = readImage(s);
      // An empty file becomes a new store when create is set; otherwise ReadFailed stands.
      if (rc == ReadFailed && create && s.image.empty()) {
        emptyFile = true;
        f.ClearError();
        rc = createStore(password);
      } else if (rc == OK) {
        const std::uint32_t flags = load<std::uint32_t>(s.header + UH::Flags);
        // The end of the first index page, with its HMAC when protected. This is as far as a new
        // store without objects reaches.
        const std::uint64_t firstPageEnd =
            FirstPageOffset + ((flags & UH::Protected) != 0 ? roundUp(PageSize + HmacSize) : PageSize);
        if (std::memcmp(s.header + UH::Magic, Magic, sizeof Magic) != 0) {
          rc = Corrupt;
        } else {
          // Runs after the magic has matched, so the mode of a file that is no object store is
          // left alone.
          restrictToOwner(path);
          if ((flags & UH::Initialised) != 0) {
            rc = openExisting(password);
          } else if (s.image.size() <= firstPageEnd) {
            rc = createStore(password);  // a creation cut short is redone
          } else {
            rc = Corrupt;  // objects behind the first page: damaged, never wiped
          }
        }
      }
    } catch (const mion::exception& e) {
      e.mark_processed();
      rc = Corrupt;
    }
  }
  if (rc != OK && emptyFile && f.GetFileSize() == 0) {
    // A store that could not be created leaves no empty file behind.
    (void)::unlink(path);
  }
  // Unlocking comes before clearState, which closes the file.
  f.Unlock();
  if (rc != OK) {
    clearState();
    return rc;
  }
  m_open = true;
  return OK;
}

// A negative result is taken as no earlier mode to report, and 0600 needs no warning. The mask
// leaves the permission bits, so 0100644 is printed as 0644.
void ObjectStoreImpl::restrictToOwner(const char* path) {
  const int previous = file().RestrictToOwner();
  if (previous >= 0 && previous != 0600) {
    char mode[12];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(previous) & 07777u);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Key store file " << path << " had mode " << mode << "; set to 0600");
  }
}

// Builds both headers and one empty index page in memory and writes them with a single persist.
// The key has to be derived before writePage, which encrypts with it.
int ObjectStoreImpl::createStore(const char* password) {
  State s;
  store<std::uint32_t>(s.header + UH::EncryptedOffset, HeaderSize);
  std::memcpy(s.header + UH::Magic, Magic, sizeof Magic);
  if (password != nullptr) {
    // Tested before anything is written, so a refused password leaves the file as it was.
    if (!StUtils::CheckPasswordAgainstPolicy(password)) return WeakPassword;
    // Salt and header IV: random, not a time-based identifier.
    m_provider->getRandomBytes(s.header + UH::StoreUUID, 16);
    store<std::uint32_t>(s.header + UH::Flags, UH::Protected);
    m_key = ClientEncryption::SecretBytes(32);
    Crypto::Primitive::Pbkdf2HmacSha256::derive(password, std::strlen(password), s.header + UH::StoreUUID, 16,
                                                KdfIterations, m_key.data(), m_key.size());
  } else {
    StUtils::GenerateUUID(s.header + UH::StoreUUID);
  }
  std::memcpy(s.encryptedHeader + EH::Magic, Magic, sizeof Magic);
  store<std::uint32_t>(s.encryptedHeader + EH::Size, EncryptedHeaderSize);
  store<std::uint32_t>(s.encryptedHeader + EH::AllocationUnit, AllocationUnit);
  freshIV(s.encryptedHeader + EH::PageIV);
  store<std::uint32_t>(s.encryptedHeader + EH::PageSize, PageSize);
  s.image.assign(FirstPageOffset, 0);
  Page p;
  p.offset = FirstPageOffset;
  p.allocated = allocatedSize(PageSize);
  std::memcpy(p.iv, s.encryptedHeader + EH::PageIV, 16);
  p.encrypted = m_provider != nullptr;
  p.bytes.assign(PageSize, 0);
  s.pages.push_back(p);
  if (const int rc = writePage(s, 0); rc != OK) return rc;
  s.endOfUsed = FirstPageOffset + p.allocated;
  // Initialised has to be set before the header is copied, as persist renews just the encrypted
  // header in the image.
  store<std::uint32_t>(s.header + UH::Flags, load<std::uint32_t>(s.header + UH::Flags) | UH::Initialised);
  std::memcpy(s.image.data(), s.header, HeaderSize);
  store<std::uint32_t>(s.encryptedHeader + EH::WriteCounter, std::uint32_t(-1));  // persist makes it 0
  if (const int rc = persist(s); rc != OK) return rc;
  m_state = std::move(s);
  return OK;
}

// Version and protection are tested before the costly key derivation. A password has to be given
// exactly when the store is protected; both mismatches have their own code.
int ObjectStoreImpl::openExisting(const char* password) {
  State s;
  if (const int rc = readImage(s); rc != OK) return rc;
  if (load<std::uint32_t>(s.header + UH::Version) != 0) return UnknownVersion;
  const bool isProtected = (load<std::uint32_t>(s.header + UH::Flags) & UH::Protected) != 0;
  if (password == nullptr && isProtected) return PasswordRequired;
  if (password != nullptr && !isProtected) return NotProtected;
  if (password != nullptr) {
    m_key = ClientEncryption::SecretBytes(32);
    Crypto::Primitive::Pbkdf2HmacSha256::derive(password, std::strlen(password), s.header + UH::StoreUUID, 16,
                                                KdfIterations, m_key.data(), m_key.size());
  }
  if (const int rc = parseEncryptedHeader(s, WrongPassword); rc != OK) return rc;
  return adopt(s);
}

// Takes s over into m_state. Recovery precedes loadIndex, because the page to be restored may be
// one that loadIndex reads. The repaired image is written back once the index has proved readable.
int ObjectStoreImpl::adopt(State& s) {
  bool recovered = false;
  if ((load<std::uint32_t>(s.encryptedHeader + EH::Flags) & EH::RecoveryPending) != 0) {
    if (const int rc = recover(s); rc != OK) return rc;
    recovered = true;
  }
  if (const int rc = loadIndex(s); rc != OK) return rc;
  m_writeCounter = load<std::uint32_t>(s.encryptedHeader + EH::WriteCounter);
  if (recovered) {
    if (const int rc = persist(s); rc != OK) return rc;
  }
  m_state = std::move(s);
  return OK;
}

// Reads the file anew for each Session. An equal counter and size mean that the index in memory
// still holds, so just the image is exchanged; otherwise adopt loads the index again.
int ObjectStoreImpl::refresh() {
  try {
    State s;
    if (const int rc = readImage(s); rc != OK) return rc;
    if (std::memcmp(s.header + UH::Magic, Magic, sizeof Magic) != 0) return Corrupt;
    if (const int rc = parseEncryptedHeader(s, Corrupt); rc != OK) return rc;
    if (load<std::uint32_t>(s.encryptedHeader + EH::WriteCounter) == m_writeCounter &&
        s.image.size() == m_state.image.size()) {
      m_state.image = std::move(s.image);
      return OK;
    }
    // Another process changed the file.
    return adopt(s);
  } catch (const mion::exception& e) {
    e.mark_processed();
    return Corrupt;
  }
}

// Appends an index page at endOfUsed and turns the reserved last slot of the previous page into a
// link to it. Both pages change in the image alone; the caller has to persist them.
int ObjectStoreImpl::addIndexPage(State& s) {
  const std::size_t k = s.pages.size();
  Page p;
  p.offset = s.endOfUsed;
  p.allocated = allocatedSize(PageSize);
  p.encrypted = m_provider != nullptr;
  p.bytes.assign(PageSize, 0);
  unsigned char* link = s.pages[k - 1].bytes.data() + (EntriesPerPage - 1) * EntrySize;
  std::memset(link, 0, EntrySize);
  std::snprintf(reinterpret_cast<char*>(link + IE::Name), IE::NameSize, "__indexpage%u", unsigned(k));
  store<std::uint32_t>(link + IE::DataLength, PageSize);
  store<std::uint64_t>(link + IE::Offset, p.offset);
  store<std::uint32_t>(link + IE::Allocated, p.allocated);
  store<std::uint16_t>(link + IE::State, IE::Link);
  store<std::uint16_t>(link + IE::Encrypted, p.encrypted ? 1 : 0);
  s.endOfUsed += p.allocated;
  s.pages.push_back(p);
  if (const int rc = writePage(s, k); rc != OK) return rc;
  // The previous page is written again because its link slot has changed.
  if (const int rc = writePage(s, k - 1); rc != OK) return rc;
  // Counts the link slot as used, so the next entry is slot 0 of the new page.
  s.entriesInUse += 1;
  return OK;
}

// Reuses the first free entry whose block is large enough, or else appends a new entry and block.
// An empty object is refused, and names compare without regard to case.
int ObjectStoreImpl::AddObject(const char* name, const unsigned char* data, unsigned length, unsigned short type,
                               unsigned short flags) {
  if (name == nullptr || data == nullptr || length == 0) return InvalidArgument;
  const std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > MaxNameLength) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  if (findEntry(m_state, name) >= 0) return Exists;
  try {
    // Works on a copy, so an early return or an exception leaves m_state as it was.
    State s = m_state;
    const std::uint32_t needed = allocatedSize(length);
    std::int64_t chosen = -1;
    for (std::uint32_t n = 0; n < s.entriesInUse; ++n) {
      const unsigned char* e = entry(s, n);
      // First fit: when 112 bytes are needed, a free block of 144 is taken and keeps its size. The
      // reserved link slot is passed over.
      if (load<std::uint16_t>(e + IE::State) == IE::Free && n % EntriesPerPage != EntriesPerPage - 1 &&
          load<std::uint32_t>(e + IE::Allocated) >= needed) {
        chosen = n;
        break;
      }
    }
    if (chosen < 0) {
      // The next entry would be the link slot. With N entries per page and N - 1 in use,
      // addIndexPage raises the count to N, and the object goes to entry N on the new page.
      if ((s.entriesInUse + 1) % EntriesPerPage == 0) {
        if (const int rc = addIndexPage(s); rc != OK) return rc;
      }
      chosen = s.entriesInUse;
      if (chosen % EntriesPerPage == EntriesPerPage - 1) return NoMemory;
      unsigned char* e = entry(s, std::uint32_t(chosen));
      std::memset(e, 0, EntrySize);
      store<std::uint64_t>(e + IE::Offset, s.endOfUsed);
      store<std::uint32_t>(e + IE::Allocated, needed);
      s.endOfUsed += needed;
      s.entriesInUse += 1;
    }
    // Fetched anew for both cases. Offset and Allocated stay as they are, and the other fields are
    // overwritten.
    unsigned char* e = entry(s, std::uint32_t(chosen));
    std::memset(e + IE::Name, 0, IE::NameSize);
    std::memcpy(e + IE::Name, name, nameLength);
    store<std::uint32_t>(e + IE::DataLength, length);
    store<std::uint16_t>(e + IE::State, IE::Object);
    store<std::uint16_t>(e + IE::Type, type);
    store<std::uint16_t>(e + IE::Flags, flags);
    const bool encrypted = m_provider != nullptr;
    store<std::uint16_t>(e + IE::Encrypted, encrypted ? 1 : 0);
    // The IV must be in the entry before writeBlock uses it, and writePage then stores it with the
    // entry. A reused block gets a new one too.
    freshIV(e + IE::IV);
    if (const int rc = writeBlock(s, load<std::uint64_t>(e + IE::Offset), load<std::uint32_t>(e + IE::Allocated),
                                  e + IE::IV, encrypted, data, length);
        rc != OK) {
      return rc;
    }
    // The entry has changed in the page bytes; this carries it into the image before persist
    // writes the file.
    if (const int rc = writePage(s, std::size_t(chosen) / EntriesPerPage); rc != OK) return rc;
    if (const int rc = persist(s); rc != OK) return rc;
    m_state = std::move(s);
    return OK;
  } catch (const mion::exception& e) {
    e.mark_processed();
    return WriteFailed;
  }
}

int ObjectStoreImpl::RemoveObject(const char* name) {
  if (name == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  try {
    State s = m_state;
    const int n = findEntry(s, name);
    if (n < 0) return NotFound;
    // Link entries have names too, and removing one would cut off the index pages behind it.
    if (load<std::uint16_t>(entry(s, std::uint32_t(n)) + IE::State) != IE::Object) return NotAnObject;
    unsigned char* e = entry(s, std::uint32_t(n));
    // The last entry is dropped and its block given back to the end of the used area. The last
    // object before a further index page does not come here, because the link slot behind it
    // counts as in use.
    if (std::uint32_t(n) + 1 == s.entriesInUse) {
      s.entriesInUse -= 1;
      s.endOfUsed = load<std::uint64_t>(e + IE::Offset);
      std::memset(e, 0, EntrySize);
    } else {
      // The block stays with the entry, for a later object that fits.
      std::memset(e, 0, IE::Offset);
      // Together the two calls clear bytes 0 to 87 and 100 to 109, so Offset and Allocated
      // survive. State 0 is Free, which is what AddObject looks for.
      std::memset(e + IE::State, 0, IE::IV - IE::State);
    }
    if (const int rc = writePage(s, std::size_t(n) / EntriesPerPage); rc != OK) return rc;
    if (const int rc = persist(s); rc != OK) return rc;
    m_state = std::move(s);
    return OK;
  } catch (const mion::exception& e) {
    e.mark_processed();
    return WriteFailed;
  }
}

// Goes by the index in memory, without a lock or refresh, so a change by another process shows
// after a later operation has taken it in.
bool ObjectStoreImpl::ObjectExists(const char* name) {
  return name != nullptr && m_open && findEntry(m_state, name) >= 0;
}

// Runs inside the caller's Session. A null buffer asks for the size, which the vector overloads do
// before they read.
int ObjectStoreImpl::readObject(int n, unsigned char* buffer, unsigned* length) {
  if (n < 0 || std::uint32_t(n) >= m_state.entriesInUse) return NotAnObject;
  const unsigned char* e = entry(m_state, std::uint32_t(n));
  if (load<std::uint16_t>(e + IE::State) != IE::Object) return NotAnObject;
  const std::uint32_t size = load<std::uint32_t>(e + IE::DataLength);
  if (buffer == nullptr) {
    *length = size;
    return OK;
  }
  const std::uint32_t wanted = std::min<std::uint32_t>(*length, size);
  try {
    const int rc = readBlock(m_state, load<std::uint64_t>(e + IE::Offset), load<std::uint32_t>(e + IE::Allocated),
                             e + IE::IV, load<std::uint16_t>(e + IE::Encrypted) != 0, buffer, wanted);
    if (rc == OK) *length = wanted;
    return rc;
  } catch (const mion::exception& ex) {
    ex.mark_processed();
    return ReadFailed;
  }
}

int ObjectStoreImpl::getObject(const char* name, unsigned char* buffer, unsigned* length) {
  if (name == nullptr || length == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  const int n = findEntry(m_state, name);
  return n < 0 ? NotFound : readObject(n, buffer, length);
}

// Both readObject calls share one Session, so the size cannot change between them.
int ObjectStoreImpl::getObject(const char* name, std::vector<unsigned char>& out) {
  if (name == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  const int n = findEntry(m_state, name);
  if (n < 0) return NotFound;
  unsigned length = 0;
  if (const int rc = readObject(n, nullptr, &length); rc != OK) return rc;
  out.assign(length, 0);
  return readObject(n, out.data(), &length);
}

int ObjectStoreImpl::getObject(int index, unsigned char* buffer, unsigned* length) {
  if (index < 0 || length == nullptr) return index < 0 ? NotAnObject : InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  return readObject(index, buffer, length);
}

int ObjectStoreImpl::getObject(int index, std::vector<unsigned char>& out) {
  Session session(*this);
  if (session.code() != OK) return session.code();
  unsigned length = 0;
  if (const int rc = readObject(index, nullptr, &length); rc != OK) return rc;
  out.assign(length, 0);
  return readObject(index, out.data(), &length);
}

int ObjectStoreImpl::getObjectType(const char* name, unsigned short* type) {
  if (name == nullptr || type == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  const int n = findEntry(m_state, name);
  if (n < 0) return NotFound;
  *type = load<std::uint16_t>(entry(m_state, std::uint32_t(n)) + IE::Type);
  return OK;
}

int ObjectStoreImpl::getObjectFlags(const char* name, unsigned short* flags) {
  if (name == nullptr || flags == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  const int n = findEntry(m_state, name);
  if (n < 0) return NotFound;
  *flags = load<std::uint16_t>(entry(m_state, std::uint32_t(n)) + IE::Flags);
  return OK;
}

// Start with -1 and pass in the last result. Zero switches the type or flags test off; other flags
// match an object that shares at least one bit, so 6 finds an object with 2. The result -1 stands
// for the end and for a failed Session alike.
int ObjectStoreImpl::FindNextObject(int previous, unsigned short type, unsigned short flags) {
  if (previous < -1) return -1;
  Session session(*this);
  if (session.code() != OK) return -1;
  for (std::uint32_t n = std::uint32_t(previous + 1); n < m_state.entriesInUse; ++n) {
    const unsigned char* e = entry(m_state, n);
    if (load<std::uint16_t>(e + IE::State) != IE::Object) continue;
    if (type != 0 && load<std::uint16_t>(e + IE::Type) != type) continue;
    if (flags != 0 && (load<std::uint16_t>(e + IE::Flags) & flags) == 0) continue;
    return int(n);
  }
  return -1;
}

// length is the capacity on entry, terminating zero included, and the length without it on return:
// a name of 36 characters needs 37. A null buffer asks for the length.
int ObjectStoreImpl::getObjectName(int index, char* buffer, unsigned* length) {
  if (index == -1 || length == nullptr) return InvalidArgument;
  Session session(*this);
  if (session.code() != OK) return session.code();
  if (index < 0 || std::uint32_t(index) >= m_state.entriesInUse) return NotAnObject;
  const unsigned char* e = entry(m_state, std::uint32_t(index));
  if (load<std::uint16_t>(e + IE::State) != IE::Object) return NotAnObject;
  const std::size_t nameLength = storedNameLength(e + IE::Name);
  if (buffer != nullptr) {
    if (*length <= nameLength) return BufferTooSmall;
    std::memcpy(buffer, e + IE::Name, nameLength);
    buffer[nameLength] = '\0';
  }
  *length = unsigned(nameLength);
  return OK;
}

// 85 bytes hold the longest stored name with its zero, so BufferTooSmall cannot occur.
int ObjectStoreImpl::getObjectName(int index, std::string& out) {
  char name[IE::NameSize + 1];
  unsigned length = sizeof name;
  const int rc = getObjectName(index, name, &length);
  if (rc == OK) out.assign(name, length);
  return rc;
}

bool ObjectStoreImpl::BuildPathToDataDir(std::string& path, bool create) {
  return file().BuildPathToDataDir(path, create);
}

// Null until file() or SetObjectStoreFile has supplied a file object.
const char* ObjectStoreImpl::GetSystemErrorMessage() {
  return m_file == nullptr ? nullptr : m_file->GetSystemErrorMessage().c_str();
}

}  // namespace VELQOR
