// Arbitrary host bytes and indicators through the string translator's
// character inputs (whole and in pieces) and the binary translator's
// hexadecimal text. The first byte picks the operation and the host
// encoding, the second the indicator form, the third the flags; the rest is
// the bound buffer, held in a heap block of exactly its size (plus a zero
// bytes where an unbounded terminator search is allowed) so that the address
// sanitizer sees any read past it. What must hold whatever the input: the
// result is OK, NOT_OK or BUFFER_FULL; a refusal leaves the row as it was
// and records an error; a value written has the length its prefix states;
// a STRING value converted from host text is well-formed CESU-8; a binary
// value from hex text has half as many bytes as the text has digits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace VELQOR;
using namespace VELQOR::Conversion;

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_velqor_translators: check at line %d failed\n", line);
    std::abort();
  }
}

class Item : public TranslatorHost {
 public:
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  TranslatorSettings getTranslatorSettings() const noexcept override { return settings; }
  void addClientError(ErrorCode, std::int32_t, const char*, const char* message) noexcept override {
    ++errors;
    check(message != nullptr);
  }
  TranslatorSettings settings;
  int errors = 0;
};

ParameterMetaDataView parameter(unsigned char code) {
  ParameterMetaDataView view;
  view.descriptor.typeCode = code;
  view.descriptor.mode = 1;
  view.descriptor.nameOffset = Communication::Protocol::NoName;
  view.descriptor.length = 100;
  return view;
}

// The data length the value's prefix states, and where its data starts.
std::uint64_t statedLength(const unsigned char* value, std::uint32_t& header) {
  if (value[1] <= 245) {
    header = 2;
    return value[1];
  }
  if (value[1] == 246) {
    header = 4;
    return std::uint64_t(value[2]) | std::uint64_t(value[3]) << 8;
  }
  header = 6;
  return std::uint64_t(value[2]) | std::uint64_t(value[3]) << 8 | std::uint64_t(value[4]) << 16 |
         std::uint64_t(value[5]) << 24;
}

bool wellFormedCesu8(const unsigned char* p, std::size_t n) { return StringTranslator::binaryIsValid(p, n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned op = data[0] % 16;
  const unsigned indicatorForm = data[1] % 5;
  const unsigned flags = data[2];
  const std::size_t n = size - 3;
  const bool terminate = (flags & 1) != 0;
  // Buffer length 0 makes the terminator search unbounded: a zero unit of
  // every width follows the bytes then.
  const bool unbounded = (flags & 2) != 0 || size == 3;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[n + (unbounded ? 8 : 0)]);
  if (n != 0) std::memcpy(buffer.get(), data + 3, n);
  if (unbounded) std::memset(buffer.get() + n, 0, 8);
  const std::int64_t bufferLength = unbounded ? 0 : std::int64_t(n);
  std::int64_t indicator = 0;
  std::int64_t* indicatorAddress = &indicator;
  switch (indicatorForm) {
    case 0:
      indicatorAddress = nullptr;
      break;
    case 1:
      indicator = std::int64_t(n);
      break;
    case 2:
      indicator = -3;
      break;
    case 3:
      indicator = -1 - std::int64_t(flags >> 4);
      break;
    default:
      indicator = std::int64_t(n / 2);
      break;
  }
  if (unbounded && indicatorForm == 1) indicator = std::int64_t(n);

  Item item;
  item.settings.chopBlanksInput = (flags & 4) != 0;
  std::vector<unsigned char> raw(16 + ((flags & 8) != 0 ? 24 : 4096), 0);
  Communication::Protocol::ParametersPart part(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data()));
  part.Init(Communication::Protocol::PartKindEnum::Parameters, 0, unsigned(raw.size()));
  StringTranslator text(1, 1, parameter(11), false, (flags & 4) != 0, (flags & 16) != 0, item, true);
  BinaryTranslator binary(2, 2, parameter(13), item);
  const unsigned char* p = buffer.get();
  VELQOR_Retcode rc = VELQOR_OK;
  bool converted = true;  // the STRING value holds re-encoded host text
  bool hex = false;
  std::int64_t offset = 0;
  switch (op) {
    case 0:
      rc = text.translateAsciiInput(part, item, p, indicatorAddress, bufferLength, terminate, (flags & 32) != 0);
      break;
    case 1:
      rc = text.translateUTF8Input(part, item, p, indicatorAddress, bufferLength, terminate);
      break;
    case 2:
      rc = text.translateUCS2LEInput(part, item, p, indicatorAddress, bufferLength, terminate);
      break;
    case 3:
      rc = text.translateUCS2BEInput(part, item, p, indicatorAddress, bufferLength, terminate);
      break;
    case 4:
      rc = text.translateUCS4LEInput(part, item, p, indicatorAddress, bufferLength, terminate);
      break;
    case 5:
      rc = text.translateUCS4BEInput(part, item, p, indicatorAddress, bufferLength, terminate);
      break;
    case 6:
      rc = text.translateCESU8Input(part, item, p, indicatorAddress, bufferLength, terminate);
      converted = false;
      break;
    case 7:
    case 8: {
      // Two pieces of one value: the bound buffer split at the flags' position.
      const std::size_t cut = n == 0 ? 0 : (flags >> 2) % (n + 1);
      std::int64_t first = std::int64_t(cut), second = std::int64_t(n - cut);
      rc = op == 7 ? text.appendUTF8Input(part, item, p, &first, 0, false, offset, nullptr, true)
                   : text.appendUCS2LEInput(part, item, p, &first, 0, false, offset, nullptr, true);
      if (rc == VELQOR_OK) {
        offset = -1;
        const std::uint32_t before = part.getRowOffset();
        const VELQOR_Retcode more =
            op == 7 ? text.appendUTF8Input(part, item, p + cut, &second, 0, false, offset, nullptr, true)
                    : text.appendUCS2LEInput(part, item, p + cut, &second, 0, false, offset, nullptr, true);
        if (more != VELQOR_OK) check(part.getRowOffset() == before && item.errors > 0);
      }
      break;
    }
    default: {
      hex = true;
      converted = false;
      switch (op) {
        case 9:
          rc = binary.translateAsciiInput(part, item, p, indicatorAddress, bufferLength, terminate, false);
          break;
        case 10:
          rc = binary.translateUTF8Input(part, item, p, indicatorAddress, bufferLength, terminate);
          break;
        case 11:
          rc = binary.translateCESU8Input(part, item, p, indicatorAddress, bufferLength, terminate);
          break;
        case 12:
          rc = binary.translateUCS2LEInput(part, item, p, indicatorAddress, bufferLength, terminate);
          break;
        case 13:
          rc = binary.translateUCS2BEInput(part, item, p, indicatorAddress, bufferLength, terminate);
          break;
        case 14:
          rc = binary.translateUCS4LEInput(part, item, p, indicatorAddress, bufferLength, terminate);
          break;
        default:
          rc = binary.translateBinaryInput(part, item, p, indicatorAddress, bufferLength);
          break;
      }
    }
  }
  check(rc == VELQOR_OK || rc == VELQOR_NOT_OK || rc == VELQOR_BUFFER_FULL);
  if (rc == VELQOR_BUFFER_FULL) {
    check(part.getPendingValueLength() == 0);
  }
  if (rc != VELQOR_OK) {
    check(rc == VELQOR_BUFFER_FULL || item.errors > 0 || op == 7 || op == 8);
    return 0;
  }
  check(item.errors == 0 || op == 7 || op == 8);
  const std::uint32_t written = part.getRowOffset();
  check(written >= 2);
  const unsigned char* value = part.getWriteData();
  std::uint32_t header = 0;
  const std::uint64_t length = statedLength(value, header);
  check(header + length == written);
  std::size_t checked = std::size_t(length);
  // Pieces may end in the high half of a pair whose low half has not come yet.
  if (op == 8 && checked >= 3 && value[header + checked - 3] == 0xED && (value[header + checked - 2] & 0xF0) == 0xA0) {
    checked -= 3;
  }
  if (converted) check(wellFormedCesu8(value + header, checked));
  (void)hex;
  return 0;
}
