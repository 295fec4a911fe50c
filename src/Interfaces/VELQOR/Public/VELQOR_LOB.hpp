#pragma once
// Public handle of one LOB value of a result column or an input parameter
// bound with a LOB host type (22 BLOB, 23 ASCII CLOB, 24 UTF8 CLOB, 25/26
// UCS2 CLOB): the record the library fills in the bound buffer, 16 bytes a
// row, owning nothing. A parameter's handle is written after the execute:
// putData piece by piece, close ends the value (and the statement's row
// runs once its last open handle is closed).
// Every call first looks the handle up among the live ones: a handle whose
// result was moved on or closed answers INVALID_OBJECT (-1, 0) and is never
// touched. Calls hold the logical connection's lock.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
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
  // The same, with the bytes the piece holds (a text piece ends before a
  // character that does not fit; the terminator not counted).
  VELQOR_Retcode getData(void* data, long long* lengthIndicator, long long size, long long position, bool terminate,
                         long long* written);
  // Searches the pattern (in the encoding of the handle's data host type)
  // from the 1-based position; foundPosition gets where it starts (0 when
  // absent: NO_DATA_FOUND). With a size of 1 or more a piece from there follows.
  VELQOR_Retcode getData(void* data, long long* lengthIndicator, long long size, long long position,
                         const void* pattern, long long patternLength, long long* foundPosition, bool terminate);
  // Bytes of a BLOB or CLOB, characters of an NCLOB; -1 on failure.
  [[nodiscard]] long long getLength();
  // The 1-based position of the next piece; 0 on failure.
  [[nodiscard]] long long getPosition();
  // One piece of an input parameter's value, in the handle's data host type
  // (length, or -3 for zero-terminated text).
  VELQOR_Retcode putData(void* data, long long* lengthIndicator);
  // The same for a piece in the encoding (UCS-2 BE/LE, UTF-8, CESU-8; any
  // other as ASCII) in place of the handle's.
  VELQOR_Retcode putData(void* data, long long* lengthIndicator, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode close();
  // true: the handle (of a result column) reads on after its result is gone
  // or moved on, through the connection, until it is closed. NOT_OK for a
  // handle whose host keeps nothing alive.
  VELQOR_Retcode setKeepAlive(bool keepAlive);
  // The piece size a read or write serves best; 2147483646 for a handle
  // that names no live LOB.
  [[nodiscard]] long long getPreferredDataSize();

 private:
  LOB* m_lob = nullptr;
  void* m_item = nullptr;
};

}  // namespace VELQOR
