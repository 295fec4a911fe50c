#pragma once
// Public handle of one LOB value of a result column bound with a LOB host
// type (22 BLOB, 23 ASCII CLOB, 24 UTF8 CLOB, 25/26 UCS2 CLOB): the record
// the library fills in the bound buffer, 16 bytes a row, owning nothing.
// Every call first looks the handle up among the live ones: a handle whose
// result was moved on or closed answers INVALID_OBJECT (-1, 0) and is never
// touched. Calls hold the logical connection's lock.

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class LOB;

class VELQOR_EXPORT VELQOR_LOB {
 public:
  // A piece from the current position (1 for a new handle) or from the
  // 1-based position, which becomes the current one.
  VELQOR_Retcode getData(void* data, long long* lengthIndicator, long long size, bool terminate);
  VELQOR_Retcode getData(void* data, long long* lengthIndicator, long long size, long long position, bool terminate);
  // Bytes of a BLOB or CLOB, characters of an NCLOB; -1 on failure.
  [[nodiscard]] long long getLength();
  // The 1-based position of the next piece; 0 on failure.
  [[nodiscard]] long long getPosition();
  VELQOR_Retcode close();

 private:
  LOB* m_lob = nullptr;
  void* m_item = nullptr;
};

}  // namespace VELQOR
