#pragma once
// A descriptor another thread writes to and a waiting poll reads.

class FileDescriptor {
 public:
  virtual ~FileDescriptor() = default;
  [[nodiscard]] virtual long long read(void* buffer, unsigned long length) = 0;
  [[nodiscard]] virtual long long write(const void* data, unsigned long length) = 0;
  [[nodiscard]] virtual int readHandle() const = 0;
};
