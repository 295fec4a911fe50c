#pragma once
// The packet transport of one physical connection. A time-out of 0xffffffff
// means none. Failures raise mion::exception; after a failure of open, request
// or receive the object is closed and must be opened anew. One thread drives
// it at a time, except abort, which another thread may call at any time.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class ConnectionURI;

class ClientCommunication {
 public:
  static constexpr unsigned int NoTimeout = 0xffffffffu;

  virtual ~ClientCommunication() = default;

  virtual void getLocalAddress(mion::basic_string<char>& address) = 0;
  [[nodiscard]] virtual unsigned long long getPacketSize() const = 0;
  [[nodiscard]] virtual unsigned long long getPacketSizeLimit() const = 0;
  // Connect, secure channel and initialization exchange within timeout ms.
  // From the object's creation an abort, whenever it comes, ends the first
  // wait after it, up to endLogon.
  virtual void open(unsigned int timeout) = 0;
  // The logon over the opened transport stands or failed: the abort held
  // since the creation goes; from now on resetAbort drops aborts.
  virtual void endLogon() noexcept = 0;
  // Sends one complete request packet; sendTime receives microseconds spent.
  virtual void request(void* packet, unsigned long length, unsigned int timeout, long long& sendTime,
                       bool compress) = 0;
  // Receives one reply packet into *buffer (capacity bytes) or into a new buffer
  // of the needed size from allocator, stored in *buffer and owned by the caller.
  virtual void receive(void** buffer, unsigned long capacity, unsigned long& length, unsigned int timeout,
                       long long& receiveTime, mion::allocator& allocator) = 0;
  [[nodiscard]] virtual const ConnectionURI& getConnectionURI() const = 0;
  // Ends the send or receive under way, or else the next one; every later
  // one fails too until resetAbort (a receive of a reply in several pieces
  // meets the abort whichever piece it waits for).
  virtual void abort() = 0;
  // Drops an abort that came before: the owner calls it as a request starts,
  // so that only an abort of that request's call counts. No effect up to endLogon.
  virtual void resetAbort() noexcept = 0;
  // The peer closed or reset the connection, as far as the socket shows it
  // without waiting; false where it cannot tell. Not during a request.
  [[nodiscard]] virtual bool peerClosed() noexcept { return false; }
  [[nodiscard]] virtual unsigned long long getLastCompressedDataLength() = 0;
  virtual void setUserName(const char* name, unsigned long length, VELQOR_StringEncodingType::Encoding encoding) = 0;
  virtual void getUserName(const char*& name, unsigned long& length, VELQOR_StringEncodingType::Encoding& encoding) = 0;
};

}  // namespace VELQOR
