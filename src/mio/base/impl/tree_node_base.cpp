/*
 * Walks and reshapes binary trees through parent links, without looking at keys. Above the root
 * sits a header node whose right link is the rightmost node, which makes it the end position for
 * increment and decrement. Rotations and relink_for_erase change links and, apart from one swap,
 * leave the balance fields to their caller.
 */
#include "mio/base/impl/tree_node_base.hpp"

#include <utility>

namespace mion {

tree_node_base* tree_node_base::minimum_left(tree_node_base* x) noexcept {
  while (x->m_left) x = x->m_left;
  return x;
}

tree_node_base* tree_node_base::maximum_right(tree_node_base* x) noexcept {
  while (x->m_right) x = x->m_right;
  return x;
}

tree_node_base* tree_node_base::increment(tree_node_base* x) noexcept {
  if (x->m_right) return minimum_left(x->m_right);
  tree_node_base* p = x->m_parent;
  while (x == p->m_right) {
    x = p;
    p = p->m_parent;
  }
  // Climbing from the rightmost node passes the root into the header,
  // whose right link is the rightmost node: the header is the answer.
  if (x->m_right != p) x = p;
  return x;
}

tree_node_base* tree_node_base::decrement(tree_node_base* x) noexcept {
  if (x->isHeader()) return x->m_right;
  if (x->m_left) return maximum_right(x->m_left);
  tree_node_base* p = x->m_parent;
  while (x == p->m_left) {
    x = p;
    p = p->m_parent;
  }
  return p;
}

// x must have a right child, which takes its place while x becomes its left child; the order of
// the nodes stays the same.
void tree_node_base::rotate_left(tree_node_base* x, tree_node_base*& root) noexcept {
  tree_node_base* y = x->m_right;
  x->m_right = y->m_left;
  if (y->m_left) y->m_left->m_parent = x;
  y->m_parent = x->m_parent;
  if (x == root)
    root = y;
  else if (x == x->m_parent->m_left)
    x->m_parent->m_left = y;
  else
    x->m_parent->m_right = y;
  y->m_left = x;
  x->m_parent = y;
}

void tree_node_base::rotate_right(tree_node_base* x, tree_node_base*& root) noexcept {
  tree_node_base* y = x->m_left;
  x->m_left = y->m_right;
  if (y->m_right) y->m_right->m_parent = x;
  y->m_parent = x->m_parent;
  if (x == root)
    root = y;
  else if (x == x->m_parent->m_right)
    x->m_parent->m_right = y;
  else
    x->m_parent->m_left = y;
  y->m_right = x;
  x->m_parent = y;
}

tree_node_base::erase_position tree_node_base::relink_for_erase(tree_node_base* z, tree_node_base*& root,
                                                                tree_node_base*& leftmost,
                                                                tree_node_base*& rightmost) noexcept {
  erase_position result;
  if (z->m_left && z->m_right) {
    // The successor y has no left child, so its right child x can fill the gap it leaves.
    tree_node_base* y = minimum_left(z->m_right);
    tree_node_base* x = y->m_right;
    z->m_left->m_parent = y;
    y->m_left = z->m_left;
    // When y is z's own right child it moves up together with x, so y is the parent of the gap;
    // otherwise the gap is y's old place, a left child.
    if (y != z->m_right) {
      result.parent = y->m_parent;
      result.isLeft = true;
      if (x) x->m_parent = y->m_parent;
      y->m_parent->m_left = x;
      y->m_right = z->m_right;
      z->m_right->m_parent = y;
    } else {
      result.parent = y;
      result.isLeft = false;
    }
    if (root == z)
      root = y;
    else if (z->m_parent->m_left == z)
      z->m_parent->m_left = y;
    else
      z->m_parent->m_right = y;
    y->m_parent = z->m_parent;
    // y takes over z's balance along with its position, and z keeps y's old one, which describes
    // the node lost at the gap.
    std::swap(y->m_balance, z->m_balance);
    result.node = x;
    // With two children z is neither leftmost nor rightmost, so both stay as they are.
    return result;
  }

  tree_node_base* x = z->m_left ? z->m_left : z->m_right;
  result.node = x;
  result.parent = z->m_parent;
  if (x) x->m_parent = z->m_parent;
  if (root == z) {
    root = x;
    result.isLeft = true;
  } else if (z->m_parent->m_left == z) {
    z->m_parent->m_left = x;
    result.isLeft = true;
  } else {
    z->m_parent->m_right = x;
    result.isLeft = false;
  }
  // The leftmost node has no left child, so the next one is the lowest in its right subtree or,
  // without one, its parent.
  if (leftmost == z) leftmost = z->m_right ? minimum_left(x) : z->m_parent;
  if (rightmost == z) rightmost = z->m_left ? maximum_right(x) : z->m_parent;
  return result;
}

}  // namespace mion
