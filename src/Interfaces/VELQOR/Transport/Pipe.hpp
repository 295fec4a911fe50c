#pragma once
// A pipe with both ends non-blocking and close-on-exec: the abort signal of a
// socket. Writing never blocks (a full pipe raises); reading an empty pipe answers -1.

#include "Interfaces/VELQOR/Transport/FileDescriptor.hpp"

class Pipe : public FileDescriptor {
 public:
  Pipe();
  ~Pipe() override;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  [[nodiscard]] long long read(void* buffer, unsigned long length) override;
  [[nodiscard]] long long write(const void* data, unsigned long length) override;
  [[nodiscard]] int readHandle() const override { return m_read; }

 private:
  int m_read = -1;
  int m_write = -1;
};
