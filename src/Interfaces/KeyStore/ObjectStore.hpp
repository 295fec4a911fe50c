// A password-protected container of named binary objects in one file: up to
// 80-character names (case-insensitive), a 16-bit type and flag word each.
// With a password every object and index page is AES-256-CBC encrypted under
// a PBKDF2 key and carries an HMAC-SHA256. Every change replaces the file
// atomically, under the file lock; a write counter tells other processes to
// reload. Results are the codes below (0 success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/KeyStore/KeyTypes.hpp"

namespace Crypto {
namespace Provider {
class Provider;
}
}  // namespace Crypto

namespace VELQOR {

class ObjectStoreFile;

namespace ObjectStoreCode {
enum : int {
  OK = 0,
  InvalidArgument = 1000,
  BufferTooSmall = 1001,
  NotOpen = 1002,
  NotFound = 1003,
  Exists = 1004,
  ReadFailed = 1005,
  WriteFailed = 1006,
  OpenFailed = 1007,
  Corrupt = 1008,
  WrongPassword = 1009,
  PasswordRequired = 1010,
  NotProtected = 1011,
  NoProvider = 1012,
  NotAnObject = 1013,
  HmacMismatch = 1014,
  UnknownVersion = 1015,
  NoMemory = 1016,
  AlreadyOpen = 1017,
  WeakPassword = 1018,
  NotOwner = 1019,
};
}

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;
  // A non-null password, even an empty one, counts as given.
  virtual int Open(const char* path, const char* password, bool create) = 0;
  virtual void Close() = 0;
  virtual int AddObject(const char* name, const unsigned char* data, unsigned length, unsigned short type,
                        unsigned short flags) = 0;
  virtual int RemoveObject(const char* name) = 0;
  // The in-memory index only: neither locks nor refreshes.
  virtual bool ObjectExists(const char* name) = 0;
  // A null buffer answers the length; else reads min(*length, size) bytes.
  virtual int getObject(const char* name, unsigned char* buffer, unsigned* length) = 0;
  virtual int getObject(const char* name, std::vector<unsigned char>& out) = 0;
  virtual int getObjectType(const char* name, unsigned short* type) = 0;
  virtual int getObjectFlags(const char* name, unsigned short* flags) = 0;
  // The next object entry after previous (start with -1); -1 at the end.
  virtual int FindNextObject(int previous, unsigned short type, unsigned short flags) = 0;
  virtual int getObjectName(int index, char* buffer, unsigned* length) = 0;
  virtual int getObjectName(int index, std::string& out) = 0;
  virtual int getObject(int index, unsigned char* buffer, unsigned* length) = 0;
  virtual int getObject(int index, std::vector<unsigned char>& out) = 0;
  virtual bool BuildPathToDataDir(std::string& path, bool create) = 0;
  // The last system error text; null without file object.
  virtual const char* GetSystemErrorMessage() = 0;
};

class ObjectStoreImpl : public ObjectStore {
 public:
  static constexpr unsigned HeaderSize = 64;
  static constexpr unsigned EncryptedHeaderSize = 128;
  static constexpr unsigned FirstPageOffset = 192;
  static constexpr unsigned PageSize = 4096;
  static constexpr unsigned EntrySize = 128;
  static constexpr unsigned EntriesPerPage = PageSize / EntrySize;
  static constexpr unsigned MaxNameLength = 80;
  static constexpr unsigned KdfIterations = 25000;

  ObjectStoreImpl();
  ~ObjectStoreImpl() override;

  int Open(const char* path, const char* password, bool create) override;
  void Close() override;
  int AddObject(const char* name, const unsigned char* data, unsigned length, unsigned short type,
                unsigned short flags) override;
  int RemoveObject(const char* name) override;
  bool ObjectExists(const char* name) override;
  int getObject(const char* name, unsigned char* buffer, unsigned* length) override;
  int getObject(const char* name, std::vector<unsigned char>& out) override;
  int getObjectType(const char* name, unsigned short* type) override;
  int getObjectFlags(const char* name, unsigned short* flags) override;
  int FindNextObject(int previous, unsigned short type, unsigned short flags) override;
  int getObjectName(int index, char* buffer, unsigned* length) override;
  int getObjectName(int index, std::string& out) override;
  int getObject(int index, unsigned char* buffer, unsigned* length) override;
  int getObject(int index, std::vector<unsigned char>& out) override;
  bool BuildPathToDataDir(std::string& path, bool create) override;
  const char* GetSystemErrorMessage() override;
  // Replaces the file object; the new one is not owned.
  void SetObjectStoreFile(ObjectStoreFile* file);

 private:
  struct Page {
    std::uint64_t offset = 0;
    std::uint32_t allocated = 0;
    unsigned char iv[16] = {};
    bool encrypted = false;
    std::vector<unsigned char> bytes;  // plain
  };
  // Everything a change touches, so a failed write leaves the old state.
  struct State {
    std::vector<unsigned char> image;  // the file as on disk
    unsigned char header[HeaderSize] = {};
    unsigned char encryptedHeader[EncryptedHeaderSize] = {};  // plain
    std::vector<Page> pages;
    std::uint32_t entriesInUse = 0;
    std::uint64_t endOfUsed = 0;
  };

  ObjectStoreFile& file();
  void clearState();
  // The store file's mode becomes 0600; a change is traced.
  void restrictToOwner(const char* path);
  int createStore(const char* password);
  int openExisting(const char* password);
  int loadIndex(State& s);
  // Takes a file just read as the open state: a pending recovery runs, the index loads.
  int adopt(State& s);
  int recover(State& s);
  int readImage(State& s);
  int refresh();
  int persist(State& s);
  int parseEncryptedHeader(State& s, int mismatchCode);
  [[nodiscard]] std::uint32_t allocatedSize(std::uint32_t length) const noexcept;
  int writeBlock(State& s, std::uint64_t offset, std::uint32_t allocated, const unsigned char* iv, bool encrypted,
                 const unsigned char* data, std::uint32_t length);
  int readBlock(const State& s, std::uint64_t offset, std::uint32_t allocated, const unsigned char* iv, bool encrypted,
                unsigned char* out, std::uint32_t length);
  int writePage(State& s, std::size_t page);
  void storeEncryptedHeader(State& s);
  [[nodiscard]] unsigned char* entry(State& s, std::uint32_t n) const;
  [[nodiscard]] const unsigned char* entry(const State& s, std::uint32_t n) const;
  [[nodiscard]] int findEntry(const State& s, const char* name) const;
  int addIndexPage(State& s);
  void freshIV(unsigned char iv[16]);
  void aes(bool encrypt, const unsigned char* iv, const unsigned char* in, std::size_t length, unsigned char* out);
  void hmac(const unsigned char* data, std::size_t length, unsigned char out[32]) const;
  // Locks, checks open and refreshes; the guard unlocks.
  class Session;
  int readObject(int entryNumber, unsigned char* buffer, unsigned* length);

  ObjectStoreFile* m_file = nullptr;
  std::unique_ptr<ObjectStoreFile> m_ownedFile;
  bool m_open = false;
  State m_state;
  std::uint32_t m_writeCounter = 0;
  Crypto::Provider::Provider* m_provider = nullptr;
  ClientEncryption::SecretBytes m_key;
};

std::unique_ptr<ObjectStore> CreateObjectStore();

}  // namespace VELQOR
