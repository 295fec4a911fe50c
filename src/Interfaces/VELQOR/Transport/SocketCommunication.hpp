#pragma once
// The packet transport of one physical connection over a TCP socket: reads its
// communication-URI arguments, connects, sends the initialization request and
// then exchanges whole request and reply packets, LZ4-compressed from 10240
// bytes on when asked, replies held to the packet size limit and heartbeat
// pings skipped. Any failure of open, request or receive closes the object.
//
// Every reply length is checked before anything is allocated or copied.

#include <cstdint>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/RawStream.hpp"
#include "Interfaces/VELQOR/Transport/AbortSignal.hpp"
#include "Interfaces/VELQOR/Transport/Address.hpp"
#include "Interfaces/VELQOR/Transport/CaptureFiles.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "Interfaces/VELQOR/Transport/ReplyReader.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SecretString.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace Crypto::SSL {
class Filter;
}

namespace Network {
class SimpleClientSocket;
}

namespace VELQOR {

class StopWatch;

class SocketCommunication : public ClientCommunication {
 public:
  static constexpr std::uint64_t DefaultPacketSize = 0x100000;
  static constexpr std::uint64_t DefaultPacketSizeLimit = 0x7fffffff;
  // Requests from this length on are compressed when asked.
  static constexpr unsigned long CompressionThreshold = 10240;
  // Packet header and first segment header: read first, never compressed.
  static constexpr unsigned long HeaderBytes = ReplyReader::HeaderBytes;
  static constexpr unsigned char InfoRequest[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x14,
                                                    0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};
  static constexpr unsigned long InfoReplyBytes = 8;

  SocketCommunication(const ConnectionURI& uri, Runtime& runtime, mion::allocator& allocator, Tracer* tracer);
  ~SocketCommunication() override;
  SocketCommunication(const SocketCommunication&) = delete;
  SocketCommunication& operator=(const SocketCommunication&) = delete;

  void getLocalAddress(mion::basic_string<char>& address) override;
  [[nodiscard]] unsigned long long getPacketSize() const override { return m_packetSize; }
  [[nodiscard]] unsigned long long getPacketSizeLimit() const override { return m_packetSizeLimit; }
  void open(unsigned int timeout) override;
  void endLogon() noexcept override;
  void request(void* packet, unsigned long length, unsigned int timeout, long long& sendTime, bool compress) override;
  void receive(void** buffer, unsigned long capacity, unsigned long& length, unsigned int timeout,
               long long& receiveTime, mion::allocator& allocator) override;
  [[nodiscard]] const ConnectionURI& getConnectionURI() const override { return m_uri; }
  // Safe from another thread at any time, also while the exchange fails and
  // tears the socket down. From the creation of the object to endLogon (or a
  // failed open) an abort, whenever it comes, ends the connect.
  void abort() override;
  void resetAbort() noexcept override;
  // The TCP socket's end, also under TLS: a peer that ended its session
  // cleanly sent close_notify before its FIN, and that record may wait
  // unread; nothing the application reads is taken.
  [[nodiscard]] bool peerClosed() noexcept override;
  [[nodiscard]] unsigned long long getLastCompressedDataLength() override { return m_lastCompressedDataLength; }
  void setUserName(const char* name, unsigned long length, VELQOR_StringEncodingType::Encoding encoding) override;
  void getUserName(const char*& name, unsigned long& length, VELQOR_StringEncodingType::Encoding& encoding) override;

  // A new buffer of needed bytes in *buffer when capacity is smaller, or when forced.
  static void ensureSize(void** buffer, unsigned long capacity, unsigned long needed, mion::allocator& allocator,
                         bool force);

  [[nodiscard]] bool isConnected() const noexcept { return m_stream != nullptr; }
  [[nodiscard]] CaptureFiles::State getCaptureState() const noexcept { return m_capture.state(); }
  [[nodiscard]] bool isEncrypted() const noexcept { return m_filter != nullptr; }
  [[nodiscard]] const char* getHost() const noexcept { return m_host.c_str(); }
  [[nodiscard]] unsigned short getPort() const noexcept { return m_port; }
  [[nodiscard]] Network::Address::Resolve getResolvePolicy() const noexcept { return m_resolve; }

 private:
  void initialize();
  void connectSocket(unsigned int timeout);
  // The TLS client settings of the URI; null when no TLS is asked for.
  [[nodiscard]] Crypto::Configuration::Handle tlsConfiguration(Crypto::SSL::ContextType& contextType) const;
  void startTls(const StopWatch& watch);
  void sendInfoRequest(const StopWatch& watch);
  using AbortLock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

  void destroyStream() noexcept;
  void compressRequest(const void*& packet, unsigned long& length);
  [[nodiscard]] mion::basic_string<char> text(const char* argument) const;

  RuntimeItem m_item;
  CaptureFiles m_capture;
  Communication::Raw::Stream* m_stream = nullptr;  // the socket, or the secure channel over it
  // The sockets' abort, held while open and the logon after it run.
  Network::AbortSignal m_abort;
  // Set and taken away under m_abortMutex, which abort() holds while it uses it.
  mion::auto_ptr<Communication::Raw::ClientSocket> m_socket;
  bool m_opening = true;  // under m_abortMutex; up to endLogon
  // The TCP socket of m_socket while open runs, held to the connect time-out.
  Network::SimpleClientSocket* m_heldSocket = nullptr;
  Synchronization::SystemMutex m_abortMutex;
  Crypto::SSL::Filter* m_filter = nullptr;  // owned; wraps m_socket
  std::uint64_t m_packetSize = DefaultPacketSize;
  std::uint64_t m_packetSizeLimit = DefaultPacketSizeLimit;
  ConnectionURI m_uri;
  mion::basic_string<char> m_host;
  unsigned short m_port = 0;
  bool m_locationValid = false;
  bool m_proxyHttp = false;
  mion::basic_string<char> m_proxyHost;
  unsigned short m_proxyPort = 1080;
  mion::basic_string<char> m_proxyUserId;
  SecretString m_proxyPassword;  // wiped when it goes
  mion::basic_string<char> m_proxyAccount;
  mion::basic_string<char> m_webSocketUrl;
  std::uint32_t m_webSocketPingTimeout = 30000;
  Network::Address::Resolve m_resolve = Network::Address::Default;
  CompressionBuffer m_compression;
  ReplyReader m_replies;
  std::uint64_t m_lastCompressedDataLength = 0;
  mion::basic_string<char> m_userName;
  VELQOR_StringEncodingType::Encoding m_userNameEncoding = VELQOR_StringEncodingType::CESU8;
};

}  // namespace VELQOR
