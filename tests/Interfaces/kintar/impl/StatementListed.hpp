#pragma once

// Whether the interface's list of statements holds a statement: the tests of
// frees read it to tell a free that took place from one refused or waiting.

#include "Interfaces/kintar/impl/InterfaceContext.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

namespace qesa::test {

inline bool statementListed(kintar_stmt* statement) {
  for (kintar_stmt* at = GlobalAPI->statements; at != nullptr; at = at->contextNext) {
    if (at == statement) return true;
  }
  return false;
}

}  // namespace qesa::test
