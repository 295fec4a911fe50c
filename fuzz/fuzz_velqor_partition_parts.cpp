// PARTITION INFO parts from the server: the partition tree built from one to
// four of them, the walk of three bound values through it, and the payload's
// byte-order conversion. The parts announce their own entry counts; the work
// must follow the bytes, not the counts. Input layout:
//   byte 0      bits 0-1: parts - 1; bit 2: distribution trace on
//   byte 1      the scale of the FIXED parameter
//   per part    data length (2 bytes, little-endian), the data (a last part
//               shorter than its length takes what is left)
//   the rest    the bound values: an INT4 from its first bytes, all of it as text

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace Communication::Protocol;

namespace {

class Host : public VELQOR::PartitionTreeHost {
 public:
  Host(std::uint32_t scale, VELQOR::Ostream* trace) : m_trace(trace) {
    for (auto& m : m_metadata) m.fraction = scale;
  }
  int getParameterCount() const override { return 3; }
  const VELQOR::Conversion::ValueMetaData* getPartitionParameter(unsigned index) const override {
    return index >= 1 && index <= 3 ? &m_metadata[index - 1] : nullptr;
  }
  VELQOR::SiteType getSiteType(std::uint8_t siteId) override {
    return siteId == 1 ? VELQOR::SiteType::Primary : VELQOR::SiteType::None;
  }
  std::uint32_t nextRandom() override {
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    return m_random;
  }
  VELQOR::Ostream* distributionTrace() override { return m_trace; }

 private:
  VELQOR::Conversion::ValueMetaData m_metadata[3];
  VELQOR::Ostream* m_trace;
  std::uint32_t m_random = 2463534242u;
};

// One part of kind PARTITION INFO holding the bytes, exactly as long as they are.
std::vector<unsigned char> rawPart(const unsigned char* data, std::size_t length) {
  std::vector<unsigned char> raw(PartHeader::Size + length, 0);
  raw[PartHeader::Kind] = static_cast<unsigned char>(PartKindEnum::PartitionInfo);
  detail::store<short>(&raw[PartHeader::ArgumentCount], 1);
  detail::store<int>(&raw[PartHeader::BufferLength], static_cast<int>(length));
  detail::store<int>(&raw[PartHeader::BufferSize], static_cast<int>(length));
  if (length != 0) std::memcpy(&raw[PartHeader::Size], data, length);
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  mion::allocator& allocator = mion::allocator::global_allocator();
  mion::basic_ostringstream<char, mion::char_traits<char>> trace(allocator);
  Host host(data[1] == 0xFF ? 0x7fff : data[1] % 40, (data[0] & 4) != 0 ? &trace : nullptr);
  VELQOR::PartingTree tree(allocator);
  const unsigned parts = (data[0] & 3) + 1u;
  std::size_t at = 2;
  for (unsigned i = 0; i < parts && at + 2 <= size; ++i) {
    std::size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) length = size - at;
    std::vector<unsigned char> raw = rawPart(data + at, length);
    at += length;
    tree.addPartingNode(PartitionInformationPart(reinterpret_cast<RawPart*>(raw.data())), host);
    // Both directions of the byte-order conversion stay within the data.
    Part::swapFromNative(reinterpret_cast<RawPart*>(raw.data()));
    Part::swapToNative(reinterpret_cast<RawPart*>(raw.data()));
  }

  const std::size_t rest = size - at;
  std::int32_t number = 0;
  std::memcpy(&number, data + at, rest < 4 ? rest : 4);
  std::vector<char> text(data + at, data + size);
  std::int64_t numberLength = 4;
  auto textLength = static_cast<std::int64_t>(text.size());
  const VELQOR::Parameter bindings[3] = {
      VELQOR::Parameter(VELQOR_HOSTTYPE_INT4, &number, &numberLength, 4, nullptr, false),
      VELQOR::Parameter(VELQOR_HOSTTYPE_ASCII, text.data(), &textLength, textLength, nullptr, false),
      VELQOR::Parameter(VELQOR_HOSTTYPE_ASCII, text.data(), &textLength, textLength, nullptr, false),
  };
  VELQOR::RoutingRow row;
  row.bindings = bindings;
  row.bindingCount = 3;
  row.trace = host.distributionTrace();
  VELQOR::RoutingText routingText(allocator);
  for (int i = 0; i < 7; ++i) {  // past the affinity limit: the volumes rotate
    VELQOR::SiteTypeVolumeID id{VELQOR::PartingTree::NoVolume, VELQOR::SiteType::None};
    bool localOnly = false;
    (void)tree.computeSiteTypeVolumeID(id, row, routingText, localOnly);
  }
  return 0;
}
