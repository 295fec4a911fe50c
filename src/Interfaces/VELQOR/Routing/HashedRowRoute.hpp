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
#include <cstring>

#include "Interfaces/VELQOR/Statement/DecimalDigitsHash.hpp"
#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"
#include "Interfaces/VELQOR/Statement/PartitionValue.hpp"

namespace VELQOR {

class HashedRowRoute {
 public:
  enum class Road { Decided, NotDecided, Walk };
  // No part: the row takes the walk.
  static constexpr std::uint32_t Walk = ~std::uint32_t(0);
  // The most rows partsOf finds at once the quick way.
  static constexpr std::size_t MaxBlock = 32;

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
      const int host = int(binding.getHostType());
      if (!param.hashesDecimal(host)) return false;
      m_keys[m_keyCount++] = Key{&binding, host, host == VELQOR_HOSTTYPE_INT4 || host == VELQOR_HOSTTYPE_UINT4,
                                 host != VELQOR_HOSTTYPE_UINT4};
    }
    m_tree = &tree;
    m_root = &root;
    m_partOf = root.partOfHash();
    m_rowSize = row.rowSize;
    // The common shape: one four-byte key, neither indicators nor addresses bound.
    const Parameter& first = *m_keys[0].binding;
    m_plainKey = m_keyCount == 1 && m_keys[0].fourBytes && first.getLengthIndicator() == nullptr &&
                 !first.isBoundByAddress() && first.getData() != nullptr;
    if (m_plainKey) {
      m_plainData = static_cast<const unsigned char*>(first.getData());
      m_plainStride = m_rowSize == 0 ? std::uint64_t(first.getBytesLength()) : m_rowSize;
    }
    return true;
  }

  // The part (0-based) of row `row` (0-based), or Walk. Depends on the row's
  // values only, so a caller may find the parts of rows ahead of their turn.
  [[nodiscard]] std::uint32_t partOf(std::int64_t row) const noexcept {
    std::uint32_t part = 0;
    for (std::size_t k = 0; k < m_keyCount; ++k) {
      std::uint32_t hash = 0;
      if (!keyHash(m_keys[k], row, hash)) return Walk;
      part = m_partOf.add(part, hash);
    }
    return part;
  }

  // The parts of `count` rows from `first` on. Found together, the rows'
  // hashes do not wait for one another (each is a long chain of dependent
  // steps), which they do when every row's hash sits between its conversions.
  void partsOf(std::int64_t first, std::size_t count, std::uint32_t* parts) const noexcept {
    if (m_plainKey && count <= MaxBlock) {
      // As dataAt finds the value; a single part is the remainder of its hash.
      // The texts first, then their mixes side by side, then the remainders.
      std::array<std::uint32_t, MaxBlock> a, b, c;
      const unsigned char* const data = m_plainData + std::uint64_t(first) * m_plainStride;
      // The usual keys: at most eight digits and no minus, without a case
      // per key. A block with another key is made again the general way.
      bool below = true;
      const unsigned char* at = data;
      for (std::size_t i = 0; i < count; ++i, at += m_plainStride) {
        std::uint32_t m;
        std::memcpy(&m, at, 4);
        // As unsigned, a negative key is above them too.
        below &= m < SmallLimit;
        const DecimalDigitsHash::ShortText text = DecimalDigitsHash::textOf(m < SmallLimit ? m : 0, false);
        a[i] = VulmUtils::detail::Golden + static_cast<std::uint32_t>(text.low);
        b[i] = VulmUtils::detail::Golden + static_cast<std::uint32_t>(text.low >> 32);
        c[i] = text.length;
      }
      if (!below) {
        const bool isSigned = m_keys[0].isSigned;
        const unsigned char* key = data;
        for (std::size_t i = 0; i < count; ++i, key += m_plainStride) {
          const DecimalDigitsHash::ShortText text = DecimalDigitsHash::textOfFourBytes(key, isSigned);
          a[i] = VulmUtils::detail::Golden + static_cast<std::uint32_t>(text.low);
          b[i] = VulmUtils::detail::Golden + static_cast<std::uint32_t>(text.low >> 32);
          c[i] = text.length + (text.high << 8);
        }
      }
      VulmUtils::OsHashShortMany(a.data(), b.data(), c.data(), count);
      for (std::size_t i = 0; i < count; ++i) parts[i] = m_partOf.of(c[i]);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) parts[i] = partOf(first + std::int64_t(i));
  }

  // The step of the rows in `part`, or null when they take the walk (no
  // part, no step, or a step with a sub-node). Fixed while the tree is.
  [[nodiscard]] PartingStep* stepOf(std::uint32_t part) const noexcept {
    if (part == Walk) return nullptr;
    PartingStep* step = m_root->hashStep(part);
    return step == nullptr || step->hasSubNode ? nullptr : step;
  }

  // The volume of the next row of `step`, as PartingTree::computeSiteTypeVolumeID
  // finds it; it moves the step's turn among its volumes, so rows come in order.
  Road volumeOfStep(PartingStep& step, SiteTypeVolumeID& id) const noexcept {
    bool localOnly = false;
    step.chooseVolume(id, localOnly, m_tree->hasExcessivePartitionInformation());
    return PartingTree::isDecided(id) ? Road::Decided : Road::NotDecided;
  }

  // The same for a step with a single volume, whose turn stays on it: only
  // the count of its rows in a row moves. Without a branch on that count,
  // which the rows of several steps, mixed at random, would mostly mispredict.
  static void passSingleVolume(PartingStep& step) noexcept {
    if (step.affinityLimit == 0) return;
    const bool wrap = step.affinityCount == step.affinityLimit;
    step.affinityCount = wrap ? 1 : step.affinityCount + 1;
    step.currentIndex &= std::uint64_t(wrap) - 1;
  }

 private:
  static constexpr std::size_t MaxKeys = 4;
  struct Key {
    const Parameter* binding = nullptr;
    int host = 0;
    bool fourBytes = false;  // INT4 or UINT4: hashed inline
    bool isSigned = false;
  };

  static constexpr std::uint32_t SmallLimit = 100000000u;  // eight digits at most

  // computeIntegerHash, with the four-byte integers' digits hashed in place.
  bool keyHash(const Key& key, std::int64_t row, std::uint32_t& hash) const noexcept {
    bool computable = false;
    if (indicatorDecides(*key.binding, row, m_rowSize, hash, computable)) return computable;
    const unsigned char* data = key.binding->dataAt(row, m_rowSize);
    if (data == nullptr) return false;
    hash = key.fourBytes ? DecimalDigitsHash::ofFourBytes(data, key.isSigned) : integerDigitsHash(key.host, data);
    return true;
  }

  std::array<Key, MaxKeys> m_keys{};
  std::size_t m_keyCount = 0;
  PartingTree* m_tree = nullptr;
  PartingNode* m_root = nullptr;
  HashModulo m_partOf;
  std::uint64_t m_rowSize = 0;
  bool m_plainKey = false;
  const unsigned char* m_plainData = nullptr;
  std::uint64_t m_plainStride = 0;
};

}  // namespace VELQOR
