#pragma once
// The one result-set prefetch whose reply may still be on its way: the
// connection collects that reply before it sends anything else or changes
// its transaction. The result set's prefetch implements it.

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"

namespace VELQOR {

class Error;

class PendingPrefetch {
 public:
  // Before the connection sends a request.
  virtual VELQOR_Retcode receiveAndCachePrefetchReply(Error& error) = 0;
  // Before a transaction change.
  virtual void receiveAndCachePrefetchReplyNoError() = 0;

 protected:
  ~PendingPrefetch() = default;
};

}  // namespace VELQOR
