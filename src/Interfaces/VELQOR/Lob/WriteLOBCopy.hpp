// A LOB parameter whose value is a copy of another LOB the application holds
// a handle to (indicator -8, the bound value the handle's record). The copy
// reads the source piece by piece into one buffer of its own and writes each
// piece like a plain writer, so a LOB of any size passes through a buffer of
// CopyChunk bytes; the LOB is closed when the source's last piece went out.
#pragma once

#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOB.hpp"

namespace VELQOR {
namespace Conversion {

class WriteLOBCopy : public WriteLOB {
 public:
  static constexpr std::int64_t CopyChunk = 256 * 1024;

  // hostType: the parameter's LOB host type; its data host type must be the source's.
  WriteLOBCopy(std::uint32_t column, std::int64_t row, unsigned char typeCode, VELQOR_HostType hostType,
               const LOBData* source, mion::allocator& allocator, TranslatorHost& item, bool isLastRowLob);
  ~WriteLOBCopy() override;

  VELQOR_Retcode transferStream(Communication::Protocol::ParametersPart& part, TranslatorHost& item, bool closeAtEnd,
                                std::uint32_t reserve, bool deferLastRowLob) override;
  VELQOR_Retcode transferStream(Communication::Protocol::Part& part, TranslatorHost& item, bool closeAtEnd,
                                bool includeHandleLOBs, bool* partFull) override;

 private:
  // The next piece of the source as the current piece (OK), or the failure.
  VELQOR_Retcode readPiece(TranslatorHost& item);
  // Runs one transfer form over the source's pieces until the part is full or the source is done.
  template <class Transfer>
  VELQOR_Retcode copy(TranslatorHost& item, Transfer&& transfer);

  const LOBData* m_source;
  mion::allocator& m_allocator;
  unsigned char* m_buffer = nullptr;
  std::int64_t m_pieceLength = 0;
  bool m_pieceReady = false;  // a piece was read (the next read continues the source)
  bool m_sourceDone = false;
  bool m_failed = false;
};

}  // namespace Conversion
}  // namespace VELQOR
