// The file under the object store: created 0600 and never opened through a
// link, read and written at absolute offsets, locked against other processes
// with a whole-file record lock, and replaced atomically (temporary file,
// flush, rename) so that a torn write never costs the previous content.
#pragma once

#include <cstddef>
#include <string>

namespace VELQOR {

class ObjectStoreFile {
 public:
  // Open modes, tested in this order.
  static constexpr unsigned ModeReadOnly = 4;
  static constexpr unsigned ModeRecreate = 2;
  static constexpr unsigned ModeCreate = 1;

  ObjectStoreFile() = default;
  ObjectStoreFile(const ObjectStoreFile&) = delete;
  ObjectStoreFile& operator=(const ObjectStoreFile&) = delete;
  virtual ~ObjectStoreFile();

  virtual bool Open(const char* path, unsigned mode);
  virtual void Close();
  virtual bool Position(unsigned long long offset);
  virtual bool Write(const void* data, std::size_t length);
  virtual bool Read(void* buffer, std::size_t length);
  [[nodiscard]] virtual bool IsOpen() const noexcept { return m_fd >= 0; }
  [[nodiscard]] virtual bool IsOkay() const noexcept { return m_okay; }
  virtual void ClearError();
  [[nodiscard]] virtual const std::string& GetSystemErrorMessage() const noexcept { return m_error; }
  [[nodiscard]] virtual unsigned long long GetFileSize();
  virtual bool Flush();
  // Waits for the lock. When another process replaced the file meanwhile, the
  // descriptor moves to the new file first, so the lock covers what is read.
  virtual void Lock();
  virtual void Unlock();
  [[nodiscard]] virtual bool IsLocked() const noexcept { return m_locked; }
  [[nodiscard]] virtual bool IsOwnedByCurrentUser();
  // Sets the open file's mode to 0600; answers the mode it had, -1 on failure.
  virtual int RestrictToOwner();
  virtual bool BuildPathToDataDir(std::string& path, bool create);
  // Writes the whole new content beside the file and renames it over the file;
  // the descriptor then refers to the new file. On failure the old file stays.
  virtual bool Replace(const unsigned char* data, std::size_t length);

 protected:
  void clearState();
  void recordSystemError();

 private:
  bool openDescriptor(unsigned mode);
  bool sameFileAsPath();

  int m_fd = -1;
  bool m_locked = false;
  bool m_okay = true;
  std::string m_path;
  std::string m_error;
};

}  // namespace VELQOR
