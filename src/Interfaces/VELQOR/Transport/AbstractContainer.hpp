#pragma once
// The result of a host lookup as the address resolution sees it.

#include "mio/base/impl/vector.hpp"

template <class T>
class AbstractContainer {
 public:
  virtual ~AbstractContainer() = default;
  // Empties out and appends a copy of every record, in resolver order.
  virtual void swap(mion::vector<T>& out) = 0;
};
