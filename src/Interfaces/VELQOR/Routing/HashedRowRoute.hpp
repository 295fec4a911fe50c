// The road of a split batch's rows through a partition tree whose root hashes
// bound integers only (their decimal digits): the row's part from the hashes
// of its values, then that part's volume, without the general walk and its
// checks per row. It gives what the walk gives or sends the row to the walk
// (a NULL or late value, a part with a sub-node or none). Made for the tree
// and bindings of the moment: the caller makes it anew whenever the tree may
// have changed (a request went out, a stream prepared, a new pass).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"
#include "Interfaces/VELQOR/Statement/PartitionValue.hpp"

namespace VELQOR {

class HashedRowRoute {
 public:
  enum class Road { Decided, NotDecided, Walk };

  // False when the rows need the general walk.
  bool prepare(PartingTree& tree, const RoutingRow& row) noexcept {
    m_keyCount = 0;
    if (!tree.isComplete()) return false;
    PartingNode& root = tree.root();
    if (root.hashSteps.empty() || root.params.empty() || root.params.size() > MaxKeys) return false;
    for (const PartitionParam& param : root.params) {
      const auto index = std::size_t(param.info.parameterIndex);
      if (index < 1 || index > row.bindingCount) return false;
      const Parameter& binding = row.bindings[index - 1];
      if (!param.hashesDecimal(int(binding.getHostType()))) return false;
      m_keys[m_keyCount++] = &binding;
    }
    m_tree = &tree;
    m_root = &root;
    m_partOf = root.partOfHash();
    m_rowSize = row.rowSize;
    return true;
  }

  // The volume of row `row` (0-based), as PartingTree::computeSiteTypeVolumeID finds it.
  Road volumeOf(std::int64_t row, SiteTypeVolumeID& id) const noexcept {
    std::uint32_t part = 0;
    for (std::size_t k = 0; k < m_keyCount; ++k) {
      std::uint32_t hash = 0;
      if (!computeIntegerHash(hash, *m_keys[k], row, m_rowSize)) return Road::Walk;
      part = m_partOf.add(part, hash);
    }
    PartingStep* step = m_root->hashStep(part);
    if (step == nullptr || step->hasSubNode) return Road::Walk;
    bool localOnly = false;
    step->chooseVolume(id, localOnly, m_tree->hasExcessivePartitionInformation());
    return PartingTree::isDecided(id) ? Road::Decided : Road::NotDecided;
  }

 private:
  static constexpr std::size_t MaxKeys = 4;
  std::array<const Parameter*, MaxKeys> m_keys{};
  std::size_t m_keyCount = 0;
  PartingTree* m_tree = nullptr;
  PartingNode* m_root = nullptr;
  HashModulo m_partOf;
  std::uint64_t m_rowSize = 0;
};

}  // namespace VELQOR
