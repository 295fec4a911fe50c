#pragma once
// Node links of the ordered trees and the navigation and restructuring that
// both balancers share.

#include <cstdint>

namespace mion {

struct tree_node_base {
  tree_node_base* m_parent;
  tree_node_base* m_left;
  tree_node_base* m_right;
  // Colour (red-black) or height difference (AVL); the header carries a
  // mark no real node can hold.
  std::int32_t m_balance;

  static constexpr std::int32_t firstHeaderMark = 100;

  bool isHeader() const noexcept { return m_balance >= firstHeaderMark; }

  static tree_node_base* minimum_left(tree_node_base* x) noexcept;
  static tree_node_base* maximum_right(tree_node_base* x) noexcept;
  static tree_node_base* increment(tree_node_base* x) noexcept;
  static tree_node_base* decrement(tree_node_base* x) noexcept;
  static void rotate_left(tree_node_base* x, tree_node_base*& root) noexcept;
  static void rotate_right(tree_node_base* x, tree_node_base*& root) noexcept;

  // What relink_for_erase reports: the node that took the removed position
  // (may be null), its parent, and whether that position is a left child.
  struct erase_position {
    tree_node_base* node;
    tree_node_base* parent;
    bool isLeft;
  };

  // Unlinks z. With two children z's successor takes z's place and z's
  // balance field; leftmost and rightmost follow.
  static erase_position relink_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                                         tree_node_base*& rightmost) noexcept;
};

// Red-black balancing: balance 0 red, 1 black.
struct rb_tree_balancier {
  static constexpr std::int32_t headerMark = 100;
  static constexpr std::int32_t red = 0;
  static constexpr std::int32_t black = 1;
  static constexpr std::int32_t rootBalance = black;

  static void rebalance(tree_node_base* x, tree_node_base*& root) noexcept;
  // Unlinks z and restores the colouring; answers the node to free (z).
  static tree_node_base* rebalance_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                                             tree_node_base*& rightmost) noexcept;
};

// AVL balancing: balance -1 left higher, 0 even, +1 right higher.
struct avl_tree_balancier {
  static constexpr std::int32_t headerMark = 101;
  static constexpr std::int32_t rootBalance = 0;

  // Raises mion::wrong_enum_type when a balance outside -1..1 is met.
  static void rebalance(tree_node_base* x, tree_node_base*& root);
  static tree_node_base* rebalance_for_erase(tree_node_base* z, tree_node_base*& root, tree_node_base*& leftmost,
                                             tree_node_base*& rightmost) noexcept;
};

}  // namespace mion
