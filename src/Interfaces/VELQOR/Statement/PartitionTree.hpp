// The partition tree of a prepared statement, built from the PARTITION INFO
// parts of the server's replies (one node per part, root first), and the
// walk that finds the volume owning one parameter row: hash nodes hash the
// row's partitioning values into a part number, range nodes let the values
// vote for a range, round-robin nodes never decide. Nothing here records an
// error: a row that cannot be routed is "not decided" and the caller picks a
// connection from the table locations.
//
// A volume list on the wire is one word: a SiteVolumeID when bit 31 is clear,
// else a count k with k words following it (also for k = 1), the layout the
// protocol codec reads and writes, so that a site id of 128 or more is never
// mistaken for a count.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Statement/HashModulo.hpp"
#include "Interfaces/VELQOR/Statement/PartitionValue.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/set.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

using VolumeSet = mion::set<SiteTypeVolumeID>;

// What building a tree needs from the parse information and its connection.
class PartitionTreeHost {
 public:
  virtual ~PartitionTreeHost() = default;
  [[nodiscard]] virtual int getParameterCount() const = 0;
  // 1-based; the parameter's length and scale.
  [[nodiscard]] virtual const Conversion::ValueMetaData* getPartitionParameter(unsigned index) const = 0;
  [[nodiscard]] virtual SiteType getSiteType(std::uint8_t siteId) = 0;
  virtual std::uint32_t nextRandom() = 0;
  // The trace stream when the distribution trace is on; null otherwise.
  [[nodiscard]] virtual Ostream* distributionTrace() = 0;
  // The same at the distribution trace's most detailed level only.
  [[nodiscard]] virtual Ostream* distributionDetailTrace() { return nullptr; }
};

// The bound values of one row as the walk reads them.
struct RoutingRow {
  const Parameter* bindings = nullptr;  // bindings[0] is parameter 1
  std::size_t bindingCount = 0;
  std::int64_t row = 0;
  std::uint64_t rowSize = 0;
  bool chopBlanks = false;
  Ostream* trace = nullptr;
};

class ShuffledSiteTypeVolumeIDs {
 public:
  explicit ShuffledSiteTypeVolumeIDs(mion::allocator& allocator) : m_ids(allocator) {}
  // A new id takes a random place among those added so far.
  void randomAdd(const SiteTypeVolumeID& id, PartitionTreeHost& host);
  [[nodiscard]] std::size_t size() const noexcept { return m_ids.size(); }
  [[nodiscard]] const SiteTypeVolumeID& operator[](std::size_t i) const noexcept { return m_ids[i]; }

 private:
  mion::vector<SiteTypeVolumeID> m_ids;
};

struct PartingStep {
  static constexpr std::uint64_t AffinityLimit = 5;
  explicit PartingStep(mion::allocator& allocator) : volumes(allocator) {}

  // The next volume: affinityLimit rows in a row go to one volume, then the next.
  void chooseVolume(SiteTypeVolumeID& id, bool& localOnly, bool excessive);

  ShuffledSiteTypeVolumeIDs volumes;
  std::uint64_t currentIndex = 0;
  std::uint64_t affinityCount = 0;
  std::uint64_t affinityLimit = AffinityLimit;
  std::uint64_t subNodeIndex = 0;
  bool hasSubNode = false;
  bool isInvalid = false;
};

struct RangeStep : PartingStep {
  explicit RangeStep(mion::allocator& allocator)
      : PartingStep(allocator), lowerBound(allocator), upperBound(allocator) {}

  // May the range hold a value greater than (...) the text? extra: the partition
  // function for the date letters, the column scale for FIXED.
  [[nodiscard]] bool contains_gt(const RoutingText& text, unsigned char letter, std::int32_t extra) const;
  [[nodiscard]] bool contains_ge(const RoutingText& text, unsigned char letter) const;
  [[nodiscard]] bool contains_eq(const RoutingText& text, unsigned char letter) const;
  [[nodiscard]] bool contains_lt(const RoutingText& text, unsigned char letter) const;
  [[nodiscard]] bool contains_le(const RoutingText& text, unsigned char letter) const;

  bool isRange = false;
  bool isRest = false;
  RoutingText lowerBound;
  RoutingText upperBound;
};

// a before b in the order of range bounds: numeric letters put shorter texts first.
[[nodiscard]] bool boundBelow(const RoutingText& a, const RoutingText& b, unsigned char letter) noexcept;

struct PartitionParam {
  // The parameter's metadata, and with it which bound integers hash straight.
  void setTranslator(const Conversion::ValueMetaData* metadata) noexcept {
    translator = metadata;
    decimalHostLimit = decimalHashHostLimit(info.columnType, metadata);
  }
  // Does this host type hash the bound integer's decimal digits?
  [[nodiscard]] bool hashesDecimal(int host) const noexcept {
    return host >= VELQOR_HOSTTYPE_UINT1 && host <= decimalHostLimit;
  }

  Communication::Protocol::PartitionParameterInfo info{};
  const Conversion::ValueMetaData* translator = nullptr;
  int decimalHostLimit = 0;
};

class PartingTree;

struct PartingNode {
  explicit PartingNode(mion::allocator& allocator)
      : params(allocator), hashSteps(allocator), rangeSteps(allocator), m_stepByPart(allocator) {}

  [[nodiscard]] VELQOR_Retcode parting(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row,
                                       RoutingText& text, bool& localOnly);
  // The two halves of the hash walk for callers that route many rows: the
  // remainder that turns a value's hash into a part (0-based), and the step
  // of part g, null where there is none.
  [[nodiscard]] const HashModulo& partOfHash() { return stepIndex().partOfHash; }
  [[nodiscard]] PartingStep* hashStep(std::uint32_t g) { return stepIndex().steps[g]; }

  std::int32_t method = 0;
  mion::vector<PartitionParam> params;
  mion::map<std::uint32_t, PartingStep> hashSteps;
  mion::vector<RangeStep> rangeSteps;
  std::int32_t scale = -1;

 private:
  // The step of part number k (1..hashSteps.size()) at k - 1, null where there
  // is none. It points into hashSteps, so a copied or moved node starts empty.
  struct StepIndex {
    explicit StepIndex(mion::allocator& allocator) : steps(allocator) {}
    StepIndex(const StepIndex& other) noexcept : steps(other.steps.get_allocator()) {}
    StepIndex(StepIndex&& other) noexcept : steps(other.steps.get_allocator()) {}
    StepIndex& operator=(const StepIndex&) noexcept {
      steps.clear();
      return *this;
    }
    StepIndex& operator=(StepIndex&&) noexcept {
      steps.clear();
      return *this;
    }
    mion::vector<PartingStep*> steps;
    HashModulo partOfHash;
  };
  StepIndex m_stepByPart;

  VELQOR_Retcode partingByHash(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row, RoutingText& text,
                               bool& localOnly);
  // The index of the hash steps, built again when their number changed.
  const StepIndex& stepIndex() {
    if (m_stepByPart.steps.size() != hashSteps.size()) indexSteps();
    return m_stepByPart;
  }
  void indexSteps();
  VELQOR_Retcode partingByRange(PartingTree& tree, SiteTypeVolumeID& id, const RoutingRow& row, RoutingText& text,
                                bool& localOnly);
};

class PartingTree {
 public:
  static constexpr std::uint32_t NoVolume = 0x00FFFFFFu;

  explicit PartingTree(mion::allocator& allocator) : m_nodes(allocator), m_locations(allocator) {}

  [[nodiscard]] bool isComplete() const noexcept { return m_nodes.size() > m_subNodeCount; }
  [[nodiscard]] bool isEmpty() const noexcept { return m_nodes.empty(); }
  [[nodiscard]] std::int32_t rootMethod() const noexcept { return m_nodes.empty() ? 0 : m_nodes[0].method; }
  [[nodiscard]] const mion::vector<PartingNode>& nodes() const noexcept { return m_nodes; }
  [[nodiscard]] std::uint64_t subNodeCount() const noexcept { return m_subNodeCount; }
  [[nodiscard]] const VolumeSet& locations() const noexcept { return m_locations; }
  [[nodiscard]] bool hasExcessivePartitionInformation() const noexcept { return m_excessive; }
  [[nodiscard]] PartingNode& root() noexcept { return m_nodes[0]; }
  // A volume the walk names, neither none nor the invalid one.
  [[nodiscard]] static SiteTypeVolumeID invalidVolume() noexcept { return SiteTypeVolumeID{NoVolume, SiteType::None}; }
  [[nodiscard]] static bool isDecided(const SiteTypeVolumeID& id) noexcept {
    return id.volumeId != 0 && id.volumeId != NoVolume;
  }

  // Empties the tree and the table locations.
  void clearLocation() noexcept;
  // A TABLE LOCATION part replaces the locations and empties the tree.
  void setLocations(const Communication::Protocol::TableLocationPart& part, PartitionTreeHost& host);
  // One node from one part, unless the tree is complete already.
  void addPartingNode(const Communication::Protocol::PartitionInformationPart& part, PartitionTreeHost& host);
  // The statement's parameters were described anew: each node looks its
  // partitioning parameters up again (none for an index beyond them).
  void rebindParameters(const PartitionTreeHost& host);
  // The volume owning the row: VELQOR_OK when decided. Callers pass id as
  // the invalid volume and localOnly false.
  [[nodiscard]] VELQOR_Retcode computeSiteTypeVolumeID(SiteTypeVolumeID& id, const RoutingRow& row, RoutingText& text,
                                                       bool& localOnly);

 private:
  friend struct PartingNode;
  friend class PartingNodeBuilder;

  mion::vector<PartingNode> m_nodes;
  std::uint64_t m_subNodeCount = 0;
  VolumeSet m_locations;
  bool m_excessive = false;
};

// Inline: it runs for every hashed row of a batch.
inline void PartingStep::chooseVolume(SiteTypeVolumeID& id, bool& localOnly, bool excessive) {
  if (volumes.size() == 0) {
    id = PartingTree::invalidVolume();
  } else {
    if (affinityLimit != 0) {
      if (affinityCount == affinityLimit) {
        affinityCount = 1;
        currentIndex = currentIndex + 1 < volumes.size() ? currentIndex + 1 : 0;
      } else {
        ++affinityCount;
      }
    }
    id = volumes[currentIndex];
  }
  localOnly = volumes.size() < 2 && !excessive;
}

}  // namespace VELQOR
