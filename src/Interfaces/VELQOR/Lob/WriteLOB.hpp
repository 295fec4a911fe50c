// Writes the value of one LOB input parameter in one parameter row. The row
// carries a 10-byte descriptor (type code, options, length, position); the
// data follows behind the rows of the same PARAMETERS part as far as it has
// room, the rest in WRITELOB requests once the execute's reply assigned the
// LOB's locator. Binary data goes byte for byte, character data is converted
// into CESU-8 on the way into the packet, whole characters only. The writer
// borrows the host data and the parts it is given and allocates nothing; it
// keeps its send position, so one host buffer spreads over any number of
// requests without a copy.
//
// Data that arrives piece by piece (data at execute, a LOB handle) feeds the
// same writer: setData makes each piece the current one, a transfer moves it
// into the part at hand (closeAtEnd false), and setLastData,
// setLastDataForLOBWrite or setDataEnd end the LOB. Character pieces may end
// inside a character: setPiece keeps such a tail (a few bytes) and puts it
// in front of the next piece, so no character is split on the wire.
//
// Wire: option bits 0x02 data included, 0x04 last data (6 for a complete
// LOB, 2 while more follows, 0 when nothing came with the descriptor);
// lengths count bytes and are never negative; the descriptor's position is
// the 0-based offset of its first data byte in the part's data; every
// WRITELOB entry appends (offset -1).
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Lob/LocatorID.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace Communication::Protocol {
class Part;
class ParametersPart;
}  // namespace Communication::Protocol

namespace VELQOR {
namespace Conversion {

class TranslatorHost;

class WriteLOB {
 public:
  static constexpr unsigned DescriptorSize = 10;
  static constexpr unsigned EntryHeaderSize = 21;
  static constexpr unsigned char OptionDataIncluded = 0x02;
  static constexpr unsigned char OptionLastData = 0x04;
  enum class Kind { Binary, SingleByte, TwoByte, FourByte, Unsupported };

  // row: the 1-based row of the parameter batch; typeCode 25, 26 or 27;
  // item: whose connection traces the construction (nothing is kept of it).
  WriteLOB(std::uint32_t column, std::int64_t row, unsigned char typeCode, VELQOR_HostType hostType, const void* data,
           std::int64_t dataLength, std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
           bool isLastRowLob);
  WriteLOB(const WriteLOB&) = delete;
  WriteLOB& operator=(const WriteLOB&) = delete;
  virtual ~WriteLOB() = default;

  // The descriptor into the row being built: OK, BUFFER_FULL (nothing
  // written) or NOT_OK with error 77 (a value still open).
  VELQOR_Retcode putExecuteDescriptor(Communication::Protocol::ParametersPart& part, TranslatorHost& item);
  // A new current piece; error 118 on a complete writer or an assigned nil locator.
  // The same for a piece in the encoding (UCS-2 BE/LE, UTF-8, CESU-8; any other as ASCII).
  VELQOR_Retcode setData(const void* data, std::int64_t* lengthIndicator, std::int64_t dataLength, bool terminate,
                         VELQOR_StringEncodingType::Encoding encoding, TranslatorHost& item);
  VELQOR_Retcode setData(const void* data, std::int64_t* lengthIndicator, std::int64_t dataLength, bool terminate,
                         TranslatorHost& item);
  // Data behind the committed rows of the part, keeping back `reserve`
  // bytes: OK (the piece is in), DATA_TRUNC (full, data remains), NEED_DATA
  // (the value comes at execute time), NOT_OK.
  virtual VELQOR_Retcode transferStream(Communication::Protocol::ParametersPart& part, TranslatorHost& item,
                                        bool closeAtEnd, std::uint32_t reserve, bool deferLastRowLob);
  // Data into this writer's entry of a WRITELOB REQUEST part, the entry made
  // first when it has none there; partFull set when not even that fits.
  virtual VELQOR_Retcode transferStream(Communication::Protocol::Part& part, TranslatorHost& item, bool closeAtEnd,
                                        bool includeHandleLOBs, bool* partFull);
  // A piece given at execute or through a handle, for transferPiece; an
  // incomplete character at its end waits for the next piece.
  // encoding, when not 0, names the piece's VELQOR_StringEncodingType encoding
  // in place of the host type's.
  VELQOR_Retcode setPiece(const void* data, std::int64_t* lengthIndicator, TranslatorHost& item, int encoding = 0);
  // The current piece into this writer's entry of a WRITELOB REQUEST part:
  // OK (all of it is in) or DATA_TRUNC (the part is full, the rest waits).
  VELQOR_Retcode transferPiece(Communication::Protocol::Part& part, TranslatorHost& item);
  // Bytes of an incomplete character still waiting for more.
  [[nodiscard]] bool hasCarry() const noexcept { return m_carrylength != 0; }
  // The LOB ends with what went out so far.
  void setLastData(Communication::Protocol::ParametersPart& part) noexcept;
  void setLastDataForLOBWrite(Communication::Protocol::Part& part) noexcept;
  VELQOR_Retcode setDataEnd(Communication::Protocol::Part& part, TranslatorHost& item);

  void assignLocator(const unsigned char* locator, std::int32_t connectionID) noexcept {
    m_locator = LocatorID(locator, connectionID);
    m_locatorassigned = true;
    resetPartPositions();
  }
  void resetPartPositions() noexcept { m_descriptorpos = m_requestpos = 0; }
  [[nodiscard]] std::uint32_t getColumn() const noexcept { return m_column; }
  [[nodiscard]] std::int64_t getRow() const noexcept { return m_row; }
  [[nodiscard]] bool isComplete() const noexcept { return m_lastdata; }
  // The server has the whole value: a reply came to the request that completed it.
  [[nodiscard]] bool isAcknowledged() const noexcept { return m_acknowledged; }
  void setAcknowledged() noexcept { m_acknowledged = true; }
  [[nodiscard]] bool isNull() const noexcept { return m_isnull; }
  // Bound for data at execute: the exchange of the statement feeds it, not the execute.
  [[nodiscard]] bool isAtExecute() const noexcept { return m_atexecute; }
  [[nodiscard]] bool isLocatorAssigned() const noexcept { return m_locatorassigned; }
  [[nodiscard]] const LocatorID& getLocator() const noexcept { return m_locator; }
  [[nodiscard]] VELQOR_HostType getHostType() const noexcept { return m_hosttype; }
  // Host types 22 to 26 and 38 to 40: the application writes through a LOB handle.
  [[nodiscard]] bool isHandleHostType() const noexcept;
  [[nodiscard]] Kind getKind() const noexcept;
  [[nodiscard]] int getSourceEncoding() const noexcept;

 protected:
  VELQOR_Retcode computeDataEnd(TranslatorHost& item);
  [[nodiscard]] bool pieceIsAtExecute() const noexcept;
  // The bytes of the rest of the piece that fit into room at out: the
  // converted (CESU-8) byte count and the host bytes they took. NOT_OK
  // with error 74 for text that does not convert.
  VELQOR_Retcode copyPiece(unsigned char* out, std::uint64_t room, std::uint64_t& written, std::uint64_t& consumed,
                           bool& full, TranslatorHost& item) const;
  VELQOR_Retcode copyRange(const unsigned char* from, std::uint64_t rest, unsigned char* out, std::uint64_t room,
                           std::uint64_t& written, std::uint64_t& consumed, bool& full, TranslatorHost& item) const;
  // The rest of the piece behind the rows of the parameters part, within
  // the free space less `reserve`.
  VELQOR_Retcode addStreamData(Communication::Protocol::ParametersPart& part, unsigned char* descriptor,
                               bool closeAtEnd, std::uint32_t reserve, TranslatorHost& item);
  // The rest of the piece into this writer's entry of a WRITELOB REQUEST part.
  VELQOR_Retcode addStreamData(Communication::Protocol::Part& part, unsigned char* entry, bool closeAtEnd,
                               TranslatorHost& item);
  // The option byte of a piece that went out whole; closing completes the LOB.
  unsigned char finishPiece(bool closeAtEnd) noexcept;
  // A WRITELOB entry for this writer at the part's end; false without room.
  bool openEntry(Communication::Protocol::Part& part) noexcept;
  // Trailing bytes of the range that do not make a whole character yet.
  [[nodiscard]] std::size_t incompleteTail(const unsigned char* data, std::size_t length) const noexcept;

  std::uint32_t m_column;
  std::int64_t m_row;
  LocatorID m_locator;
  VELQOR_HostType m_hosttype;
  const unsigned char* m_data;
  const unsigned char* m_dataend = nullptr;
  const unsigned char* m_datapos = nullptr;
  std::int64_t m_datalength;
  std::int64_t* m_lengthindicator;
  bool m_terminate;
  unsigned char m_typecode;
  std::uint64_t m_descriptorpos = 0;  // option byte, from the raw part's start
  std::uint64_t m_requestpos = 0;     // entry, from the raw part's start
  bool m_lastdata = false;
  bool m_acknowledged = false;
  bool m_locatorassigned = false;
  bool m_isnull = false;
  VELQOR_HostType m_encodinghosttype = VELQOR_HOSTTYPE_NOT_SET;
  bool m_islastrowlob;
  bool m_atexecute = false;
  // An incomplete character of the previous piece, then the joint of it and
  // the head of the current piece (written before the rest of the piece).
  static constexpr std::size_t CarrySize = 16;
  unsigned char m_carry[CarrySize] = {};
  std::size_t m_carrylength = 0;
  unsigned char m_joint[CarrySize] = {};
  std::size_t m_jointlength = 0;
  std::size_t m_jointpos = 0;
};

}  // namespace Conversion
}  // namespace VELQOR
