#pragma once

#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Context.hpp"
#include "Crypto/Shared/SSL/Engine.hpp"
#include "Crypto/Shared/SSL/RawStream.hpp"
#include "Crypto/Shared/SSL/SSLTypes.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
namespace SSL {

// The TLS record header as it comes off the wire.
struct Header {
  unsigned char bytes[5] = {0, 0, 0, 0, 0};
  unsigned char contentType() const { return bytes[0]; }
  std::size_t length() const { return static_cast<std::size_t>(bytes[3]) << 8 | bytes[4]; }
  // Content type 20..23, version 2.0 or 3.x, a body of at least one byte.
  bool isValid() const;
};

// A stream that encrypts another one with TLS. It reads and writes whole
// records on the wrapped stream and lets an engine of the configuration's
// context turn them into plaintext. The wrapped stream is not owned.
class Filter : public Communication::Raw::Filter {
 public:
  enum Type : int { INITIATOR = 0, ACCEPTOR = 1 };
  class Initiator;
  class Acceptor;

  // A filter over the process-wide default configuration; null for an unknown type.
  static Filter* create(Communication::Raw::Stream* stream, Type type, ContextType contextType,
                        mion::allocator& allocator);
  static Filter* create(Communication::Raw::Stream* stream, Type type, ContextType contextType,
                        Configuration::Handle const& configuration, mion::allocator& allocator);

  Filter(Communication::Raw::Stream* stream, Type type, ContextType contextType,
         Configuration::Handle const& configuration, mion::allocator& allocator);
  ~Filter() override;

  virtual void connect() = 0;
  virtual void accept(void const* data, std::size_t length) = 0;
  std::int64_t send(void const* data, std::size_t length, std::int64_t& elapsed) override;
  std::int64_t send(iovec const* vector, int count, std::int64_t& elapsed) override;
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& elapsed) override;
  std::int64_t receive(void* buffer, std::size_t length, Mode mode, std::int64_t& elapsed) override;
  void shutdown() override;
  bool isEncrypted() const override { return true; }
  bool waitMessage(unsigned long milliseconds) const override;
  void setTimeout(unsigned int milliseconds) override { m_Timeout = milliseconds; }
  mion::smartptr_handle<Engine> getEngine() const { return m_Engine; }
  virtual bool getSNIMatch(mion::basic_string<char>& name) = 0;

  // The stream this filter wraps; null once its owner has destroyed it.
  void detachStream() { m_Stream = nullptr; }
  // Ends a filter made by create.
  static void destroy(Filter* filter);

 protected:
  // Reads exactly `length` bytes; 0 when the peer closed first.
  std::size_t receiveRaw(void* buffer, std::size_t length, std::int64_t& elapsed);
  void sendRaw(void const* data, std::size_t length, std::int64_t& elapsed);
  // One whole record (header included); false when the peer closed.
  bool receiveSSLRecord(DynamicBuffer& record, std::int64_t& elapsed);
  char const* typeName() const { return convertContextTypeToString(m_Context ? m_Context->getContextType() : -1); }
  [[noreturn]] void invalidHeader(char const* prefix, Header const& header);
  void keepPending(void const* data, std::size_t length);

  Configuration::Handle m_Configuration;
  Configuration::ContextHandle m_Context;
  mion::smartptr_handle<Engine> m_Engine;
  DynamicBuffer m_Pending;
  mion::allocator& m_Allocator;
  Type m_Type;
  unsigned int m_Timeout;
  bool m_Shutdown;
};

class FilterWithStepByStepHandshake : public Filter {
 public:
  enum ClientHandshakePhase : int { CLIENT_ALL = 0, CLIENT_FIRST_FLIGHT = 1, CLIENT_NEXT_SENT = 2 };
  enum ServerHandshakePhase : int { SERVER_ALL = 0, SERVER_ONE_STEP = 1 };

  using Filter::Filter;
  void connect() override { connect(CLIENT_ALL); }
  void accept(void const* data, std::size_t length) override { accept(data, length, SERVER_ALL); }
  virtual void connect(ClientHandshakePhase phase) = 0;
  virtual void accept(void const* data, std::size_t length, ServerHandshakePhase phase) = 0;
};

class Filter::Initiator : public FilterWithStepByStepHandshake {
 public:
  using FilterWithStepByStepHandshake::accept;
  using FilterWithStepByStepHandshake::connect;
  using FilterWithStepByStepHandshake::FilterWithStepByStepHandshake;
  void connect(ClientHandshakePhase phase) override;
  void accept(void const*, std::size_t, ServerHandshakePhase) override {}
  bool getSNIMatch(mion::basic_string<char>&) override { return false; }
};

class Filter::Acceptor : public FilterWithStepByStepHandshake {
 public:
  using FilterWithStepByStepHandshake::accept;
  using FilterWithStepByStepHandshake::connect;
  using FilterWithStepByStepHandshake::FilterWithStepByStepHandshake;
  void connect(ClientHandshakePhase) override {}
  void accept(void const* data, std::size_t length, ServerHandshakePhase phase) override;
  bool getSNIMatch(mion::basic_string<char>& name) override { return m_Engine && m_Engine->getSNIMatch(name); }
};

}  // namespace SSL
}  // namespace Crypto
