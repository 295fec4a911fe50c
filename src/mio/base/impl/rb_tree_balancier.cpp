/*
 * Restores the red-black colour rules after a node is linked into a tree or taken out of it.
 * Insertion colours the new node red and removes red-red pairs on the way up, while erasing
 * relinks first and then repairs a path that is one black node short. Both work on nodes already
 * linked and may replace the root through the reference they are given.
 */
#include "mio/base/impl/tree_node_base.hpp"

namespace mion {

namespace {

using Node = tree_node_base;

// A missing child counts as black, so callers need no null test.
inline bool isBlack(const Node* x) noexcept { return !x || x->m_balance == rb_tree_balancier::black; }

}  // namespace

void rb_tree_balancier::rebalance(tree_node_base* x, tree_node_base*& root) noexcept {
  x->m_balance = red;
  while (x != root && x->m_parent->m_balance == red) {
    Node* parent = x->m_parent;
    // A red parent cannot be the root, which is black, so the grandparent exists.
    Node* grand = parent->m_parent;
    if (parent == grand->m_left) {
      Node* uncle = grand->m_right;
      if (uncle && uncle->m_balance == red) {
        parent->m_balance = black;
        uncle->m_balance = black;
        grand->m_balance = red;
        // Recolouring keeps the black counts but may leave grand with a red parent, so the check
        // resumes there.
        x = grand;
      } else {
        // An inner child is first rotated to the outside; the single rotation below would
        // otherwise keep the red pair.
        if (x == parent->m_right) {
          x = parent;
          tree_node_base::rotate_left(x, root);
        }
        x->m_parent->m_balance = black;
        grand->m_balance = red;
        tree_node_base::rotate_right(grand, root);
      }
    } else {
      Node* uncle = grand->m_left;
      if (uncle && uncle->m_balance == red) {
        parent->m_balance = black;
        uncle->m_balance = black;
        grand->m_balance = red;
        x = grand;
      } else {
        if (x == parent->m_left) {
          x = parent;
          tree_node_base::rotate_right(x, root);
        }
        x->m_parent->m_balance = black;
        grand->m_balance = red;
        tree_node_base::rotate_left(grand, root);
      }
    }
  }
  // Recolouring may have reddened the root.
  root->m_balance = black;
}

tree_node_base* rb_tree_balancier::rebalance_for_erase(tree_node_base* z, tree_node_base*& root,
                                                       tree_node_base*& leftmost, tree_node_base*& rightmost) noexcept {
  const tree_node_base::erase_position removed = tree_node_base::relink_for_erase(z, root, leftmost, rightmost);
  // After relinking z carries the colour of the position that went away.
  if (z->m_balance == red) return z;

  Node* x = removed.node;
  Node* parent = removed.parent;
  // x may be null, so its parent is tracked separately.
  while (x != root && isBlack(x)) {
    if (x == parent->m_left) {
      Node* w = parent->m_right;
      // A red sibling is rotated away so that the cases below start with a black one.
      if (w->m_balance == red) {
        w->m_balance = black;
        parent->m_balance = red;
        tree_node_base::rotate_left(parent, root);
        w = parent->m_right;
      }
      if (isBlack(w->m_left) && isBlack(w->m_right)) {
        // Both sides are now one black short, so the shortage moves up to the parent.
        w->m_balance = red;
        x = parent;
        parent = parent->m_parent;
      } else {
        // The far child must be red for the final rotation.
        if (isBlack(w->m_right)) {
          w->m_left->m_balance = black;
          w->m_balance = red;
          tree_node_base::rotate_right(w, root);
          w = parent->m_right;
        }
        w->m_balance = parent->m_balance;
        parent->m_balance = black;
        if (w->m_right) w->m_right->m_balance = black;
        tree_node_base::rotate_left(parent, root);
        break;
      }
    } else {
      Node* w = parent->m_left;
      if (w->m_balance == red) {
        w->m_balance = black;
        parent->m_balance = red;
        tree_node_base::rotate_right(parent, root);
        w = parent->m_left;
      }
      if (isBlack(w->m_right) && isBlack(w->m_left)) {
        w->m_balance = red;
        x = parent;
        parent = parent->m_parent;
      } else {
        if (isBlack(w->m_left)) {
          w->m_right->m_balance = black;
          w->m_balance = red;
          tree_node_base::rotate_left(w, root);
          w = parent->m_left;
        }
        w->m_balance = parent->m_balance;
        parent->m_balance = black;
        if (w->m_left) w->m_left->m_balance = black;
        tree_node_base::rotate_right(parent, root);
        break;
      }
    }
  }
  // A red x makes up the missing black by turning black.
  if (x) x->m_balance = black;
  return z;
}

}  // namespace mion
