/*
 * Keeps a search tree height-balanced after one node was linked in or taken out. A node's
 * m_balance is the height of its right subtree minus that of its left, and must stay within -1 to
 * 1. Both methods climb the parent links from the place of the change, correct one balance per
 * level, and rotate where one side gets two levels higher. The insert path ends at its first
 * rotation, while the erase path may rotate on several levels.
 */
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/tree_node_base.hpp"

namespace mion {

namespace {

using Node = tree_node_base;

[[noreturn]] void badBalance(int line, std::int32_t value, const char* place) {
  mion::tThrow(mion::wrong_enum_type(__FILE__, line, value, place));
}

// After a double rotation around grandchild g, the two outer nodes take their
// balances from g's former lean.
inline void settleDoubleRotation(Node* leftNode, Node* rightNode, Node* g) noexcept {
  // A g of 1 has the shorter left subtree, and leftNode inherits it, so leftNode ends at -1 and
  // rightNode at 0. g is reset last because both lines read its lean.
  leftNode->m_balance = g->m_balance == 1 ? -1 : 0;
  rightNode->m_balance = g->m_balance == -1 ? 1 : 0;
  g->m_balance = 0;
}

}  // namespace

// x starts as the newly linked leaf and then stands for the top of a subtree that grew by one
// level. A balance out of range throws before any rotation at that level.
void avl_tree_balancier::rebalance(tree_node_base* x, tree_node_base*& root) {
  x->m_balance = 0;
  while (x != root) {
    Node* p = x->m_parent;
    if (x == p->m_left) {
      switch (p->m_balance) {
        case 1:
          p->m_balance = 0;
          return;
        case 0:
          p->m_balance = -1;
          x = p;
          continue;
        case -1:
          // Leaves only the switch: p would now be at -2, so the rotation below has to follow.
          break;
        default:
          badBalance(__LINE__, p->m_balance, "left son");
      }
      // p was left-high and its left subtree grew.
      if (x->m_balance == -1) {
        tree_node_base::rotate_right(p, root);
        p->m_balance = 0;
        x->m_balance = 0;
      } else if (x->m_balance == 1) {
        Node* g = x->m_right;
        if (g->m_balance < -1 || g->m_balance > 1) badBalance(__LINE__, g->m_balance, "left grandson");
        tree_node_base::rotate_left(x, root);
        tree_node_base::rotate_right(p, root);
        settleDoubleRotation(x, p, g);
      } else {
        badBalance(__LINE__, x->m_balance, "left subtree check");
      }
      // The rotation gave the subtree its height from before the insert, so no ancestor needs a
      // change.
      return;
    }
    switch (p->m_balance) {
      case -1:
        p->m_balance = 0;
        return;
      case 0:
        p->m_balance = 1;
        x = p;
        continue;
      case 1:
        break;
      default:
        badBalance(__LINE__, p->m_balance, "right son");
    }
    if (x->m_balance == 1) {
      tree_node_base::rotate_left(p, root);
      p->m_balance = 0;
      x->m_balance = 0;
    } else if (x->m_balance == -1) {
      Node* g = x->m_left;
      if (g->m_balance < -1 || g->m_balance > 1) badBalance(__LINE__, g->m_balance, "right grandson");
      tree_node_base::rotate_right(x, root);
      tree_node_base::rotate_left(p, root);
      settleDoubleRotation(p, x, g);
    } else {
      badBalance(__LINE__, x->m_balance, "right subtree check");
    }
    return;
  }
}

tree_node_base* avl_tree_balancier::rebalance_for_erase(tree_node_base* z, tree_node_base*& root,
                                                        tree_node_base*& leftmost,
                                                        tree_node_base*& rightmost) noexcept {
  // The climb starts at the parent under which a level was lost, on the side it was lost.
  const tree_node_base::erase_position removed = tree_node_base::relink_for_erase(z, root, leftmost, rightmost);
  Node* p = removed.parent;
  bool fromLeft = removed.isLeft;
  // Walk up while the subtree below p got one level lower.
  while (!p->isHeader()) {
    Node* top = p;  // the node heading p's subtree after this step
    bool shrunk;
    if (fromLeft) {
      if (p->m_balance == -1) {
        p->m_balance = 0;
        shrunk = true;
      } else if (p->m_balance == 0) {
        p->m_balance = 1;
        shrunk = false;
      } else {
        Node* r = p->m_right;
        // With r even the height survives: a left side of h and r's children of h+1 give p 1 and r
        // -1, h+3 in all as before the erase, so the climb stops.
        if (r->m_balance == 0) {
          tree_node_base::rotate_left(p, root);
          p->m_balance = 1;
          r->m_balance = -1;
          shrunk = false;
          top = r;
        } else if (r->m_balance == 1) {
          tree_node_base::rotate_left(p, root);
          p->m_balance = 0;
          r->m_balance = 0;
          shrunk = true;
          top = r;
        } else {
          Node* g = r->m_left;
          tree_node_base::rotate_right(r, root);
          tree_node_base::rotate_left(p, root);
          settleDoubleRotation(p, r, g);
          shrunk = true;
          top = g;
        }
      }
    } else {
      if (p->m_balance == 1) {
        p->m_balance = 0;
        shrunk = true;
      } else if (p->m_balance == 0) {
        p->m_balance = -1;
        shrunk = false;
      } else {
        Node* l = p->m_left;
        if (l->m_balance == 0) {
          tree_node_base::rotate_right(p, root);
          p->m_balance = -1;
          l->m_balance = 1;
          shrunk = false;
          top = l;
        } else if (l->m_balance == -1) {
          tree_node_base::rotate_right(p, root);
          p->m_balance = 0;
          l->m_balance = 0;
          shrunk = true;
          top = l;
        } else {
          Node* g = l->m_right;
          tree_node_base::rotate_left(l, root);
          tree_node_base::rotate_right(p, root);
          settleDoubleRotation(l, p, g);
          shrunk = true;
          top = g;
        }
      }
    }
    // top stands in for p here, because after a rotation p lies lower in the subtree.
    if (!shrunk || top == root) break;
    Node* up = top->m_parent;
    fromLeft = top == up->m_left;
    p = up;
  }
  return z;
}

}  // namespace mion
