/*
 * Carries application data over a wrapped stream as TLS records, with an engine doing the
 * cryptography. create picks the client or server variant, connect or accept then drives the
 * handshake by passing records between stream and engine, and after that send and receive move
 * data. Plaintext that a caller has not yet taken waits in m_Pending, which receive empties before
 * it reads the stream again. Once shutdown has run, the handshake, transfer and wait calls throw.
 */
#include "Crypto/Shared/SSL/Filter.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/StreamHex.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {

namespace {

char const* const INVALID_HEADER = "Received invalid SSL Record Header";
char const* const CLOSED_DURING_HANDSHAKE = "Channel closed during handshake";

[[noreturn]] void raise(mion::error_code const& definition, char const* text) {
  mion::exception e(__FILE__, __LINE__, definition);
  e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

[[noreturn]] void afterShutdown(char const* text) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

// Five bytes become ten digits plus the terminator, hence the array of 11: 16 03 01 02 00 is
// written as "1603010200".
void hexHeader(Header const& header, char (&out)[11]) {
  static char const digits[] = "0123456789abcdef";
  for (int i = 0; i < 5; ++i) {
    out[2 * i] = digits[header.bytes[i] >> 4];
    out[2 * i + 1] = digits[header.bytes[i] & 0x0F];
  }
  out[10] = '\0';
}

}  // namespace

bool Header::isValid() const {
  unsigned char const type = bytes[0];
  unsigned char const major = bytes[1];
  unsigned char const minor = bytes[2];
  // Clearing the two low bits folds 20 to 23 onto 20: 23 & ~3 is 20, while 24 & ~3 stays 24 and is
  // refused.
  if ((type & ~3) != 20) return false;
  if (major != 2 && major != 3) return false;
  if (major == 2 && minor != 0) return false;
  // An empty body has to be refused here, since receiveRaw returns 0 for a length of 0 and its
  // callers take 0 for a closed connection. The length comes from two bytes, so a record with its
  // header never exceeds 65540 bytes.
  return length() != 0;
}

Filter* Filter::create(Communication::Raw::Stream* stream, Type type, ContextType contextType,
                       mion::allocator& allocator) {
  return create(stream, type, contextType, Configuration::getConfiguration(), allocator);
}

Filter* Filter::create(Communication::Raw::Stream* stream, Type type, ContextType contextType,
                       Configuration::Handle const& configuration, mion::allocator& allocator) {
  // Checked before allocating, so an unknown type returns null with nothing to release.
  if (type != INITIATOR && type != ACCEPTOR) return nullptr;
  void* memory = allocator.allocate(type == INITIATOR ? sizeof(Initiator) : sizeof(Acceptor));
  try {
    if (type == INITIATOR) return new (memory) Initiator(stream, type, contextType, configuration, allocator);
    return new (memory) Acceptor(stream, type, contextType, configuration, allocator);
  } catch (...) {
    // If the constructor throws, no object exists for destroy to end, so the raw memory goes back
    // to its allocator here before the exception travels on.
    allocator.deallocate(memory);
    throw;
  }
}

void Filter::destroy(Filter* filter) {
  if (filter == nullptr) return;
  // The allocator reference must be fetched first, because the member that holds it is gone once
  // the destructor has run. The memory came from this allocator, so a plain delete would be the
  // wrong way to end the filter.
  mion::allocator& allocator = filter->m_Allocator;
  filter->~Filter();
  allocator.deallocate(filter);
}

// The configuration handle must not be null, as the body reads a context from it. m_Pending is
// built from the parameter and not from m_Allocator, which is declared later and so is not yet
// initialised at that point. The context may turn out null; connect and accept then raise an error
// when no engine can be made.
Filter::Filter(Communication::Raw::Stream* stream, Type type, ContextType contextType,
               Configuration::Handle const& configuration, mion::allocator& allocator)
    : Communication::Raw::Filter(stream),
      m_Configuration(configuration),
      m_Pending(allocator, 0),
      m_Allocator(allocator),
      m_Type(type),
      m_Timeout(3000),
      m_Shutdown(false) {
  switch (contextType) {
    case INTERNAL:
      m_Context = m_Configuration->getInternalSSLContext();
      break;
    case SYSTEMPKI:
      m_Context = m_Configuration->getSystemPKISSLContext();
      break;
    case DATABASE_REPLICATION:
      m_Context = m_Configuration->getDatabaseReplicationSSLContext();
      break;
    case HTTPS:
      m_Context = m_Configuration->getHttpsSSLContext();
      break;
    // Any other context type, including an unknown value, gets the external context.
    default:
      m_Context = m_Configuration->getExternalSSLContext();
      break;
  }
}

// The wrapped stream must still exist here or have been detached, because shutdown may send a
// closing record on it. A failure to send is traced and swallowed, since an exception leaving a
// destructor would end the program.
Filter::~Filter() {
  try {
    shutdown();
  } catch (mion::exception& e) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Filter: shutdown failed: " << e.what());
  }
}

// All or nothing: a read of 5 that arrives as 2 and then 3 bytes returns 5, but 2 bytes followed
// by a close return 0, and the 2 bytes are not reported. elapsed is added to, not reset, so
// callers can sum several reads.
std::size_t Filter::receiveRaw(void* buffer, std::size_t length, std::int64_t& elapsed) {
  if (length == 0) return 0;
  std::size_t got = 0;
  while (got < length) {
    // Set again before each partial read, so the timeout applies to one receive on the stream and
    // not to the whole length.
    m_Stream->setTimeout(m_Timeout);
    std::int64_t spent = 0;
    std::int64_t const n = m_Stream->receive(static_cast<unsigned char*>(buffer) + got, length - got, spent);
    elapsed += spent;
    if (n == 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                   " Filter::receiveRaw: receive returns zero length packet - connection has been closed");
      return 0;
    }
    if (n < 0) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                   " Filter::receiveRaw: receive returns invalid state - connection has been closed");
      return 0;
    }
    got += static_cast<std::size_t>(n);
  }
  return length;
}

// Repeats partial writes until all is out and throws otherwise, so callers have no result to
// check.
void Filter::sendRaw(void const* data, std::size_t length, std::int64_t& elapsed) {
  std::size_t done = 0;
  while (done < length) {
    std::int64_t spent = 0;
    std::int64_t const n = m_Stream->send(static_cast<unsigned char const*>(data) + done, length - done, spent);
    elapsed += spent;
    // Zero counts as failure too; otherwise done would not advance and the loop would never end.
    if (n <= 0) {
      mion::runtime_error e(__FILE__, __LINE__, "Filter: sending to the wrapped stream failed");
      mion::tThrow(e);
    }
    done += static_cast<std::size_t>(n);
  }
}

void Filter::invalidHeader(char const* prefix, Header const& header) {
  char hex[11];
  hexHeader(header, hex);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, prefix << typeName() << ": " << INVALID_HEADER << ": " << hex);
  raise(Crypto__ErrorSSLCreateEngine(), INVALID_HEADER);
}

// Reads the header first to learn how much follows: 17 03 03 00 1a announces 26 bytes, so the
// record takes 31. When this returns false after the header, the buffer already has its full size
// but not its full content and must not be used.
bool Filter::receiveSSLRecord(DynamicBuffer& record, std::int64_t& elapsed) {
  Header header;
  if (receiveRaw(header.bytes, sizeof(header.bytes), elapsed) == 0) return false;
  if (!header.isValid()) invalidHeader("Filter::receiveSSLRecord: ", header);
  std::size_t const length = header.length();
  record._clear(false);
  record._resize(length + 5, false, false);
  std::memcpy(record.get_nc(), header.bytes, 5);
  // The bytes are written through the raw pointer, which does not move the buffer's fill count, so
  // it is set by hand.
  record.size_used(length + 5);
  return receiveRaw(record.get_nc() + 5, length, elapsed) != 0;
}

// Appends, so data that arrives while send is waiting lines up behind what is already pending and
// the order of the stream is kept.
void Filter::keepPending(void const* data, std::size_t length) {
  if (length > 0) m_Pending.append(data, length);
}

// Alternates between letting the engine produce output and reading one record as its next input.
// The first wrap gets an empty input, which makes the engine open the handshake. The phase lets a
// caller stop early and call again later.
void Filter::Initiator::connect(ClientHandshakePhase phase) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "ENTER Filter::Initiator::connect (SSL "
                   << typeName() << ", keystore="
                   << CryptoUtil::storeNameForTrace(
                          m_Context && m_Context->getKeyStore() ? m_Context->getKeyStore()->getName() : nullptr)
                   << ")");
  if (m_Shutdown) afterShutdown("Filter: called connect after shutdown");
  DynamicBuffer input(m_Allocator, 0);
  std::int64_t elapsed = 0;
  // The engine survives between calls, so a handshake stopped by its phase goes on where it was.
  // Only the input buffer starts empty again.
  if (!m_Engine) {
    if (m_Context) m_Engine = m_Context->createEngine(Engine::INITIATOR, m_Allocator);
    if (!m_Engine) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                   "Filter::Initiator::connect " << typeName() << ": failed to create SSL engine");
      raise(Crypto__ErrorSSLCreateEngine(), "Failed to create SSL engine");
    }
  }
  for (;;) {
    // The exit for a completed handshake; a STATUS_FINISHED result also comes back here to be
    // confirmed by the engine's own status.
    if (m_Engine->getHandshakeStatus() == STATUS_FINISHED) break;
    void* out = nullptr;
    std::size_t outLength = 0;
    int result = 0;
    try {
      result = m_Engine->wrap(input.get(), input.size_used(), out, outLength);
    } catch (mion::exception& e) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                   "Filter::Initiator::connect " << typeName() << ": caught exception: " << e.what());
      throw;
    }
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
                 "Filter::Initiator::connect: wrap result= " << result << ", serverLength=" << input.size_used()
                                                             << ", clientLength=" << outLength);
    // Sent before the result is examined, so output goes to the peer even when the step reports an
    // error. It also has to leave before the next engine step, which ends its validity.
    if (outLength > 0) {
      try {
        sendRaw(out, outLength, elapsed);
      } catch (mion::exception& e) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                     "Filter::Initiator::connect " << typeName() << ": caught exception sending request: " << e.what());
        throw;
      }
    }
    if (result == STATUS_NEED_INPUT || result == STATUS_IN_PROGRESS) {
      // CLIENT_FIRST_FLIGHT stops after the opening output without reading anything.
      // CLIENT_NEXT_SENT keeps reading replies until a step yields output, sends that and stops.
      if (phase == CLIENT_FIRST_FLIGHT) break;
      if (phase == CLIENT_NEXT_SENT && outLength > 0) break;
      // The step may have completed the handshake although its result says otherwise. Reading on
      // would then wait for a record the peer need not send.
      if (m_Engine->getHandshakeStatus() == STATUS_FINISHED) continue;
      Header header;
      if (receiveRaw(header.bytes, 5, elapsed) == 0) raise(Crypto__ErrorSSLHandshake(), CLOSED_DURING_HANDSHAKE);
      if (!header.isValid()) invalidHeader("Filter::Initiator::connect ", header);
      std::size_t const length = header.length();
      // Each round replaces the input with exactly one record. Nothing beyond it is read, so later
      // records stay on the stream.
      input._clear(false);
      input._resize(length + 5, false, false);
      std::memcpy(input.get_nc(), header.bytes, 5);
      input.size_used(length + 5);
      if (receiveRaw(input.get_nc() + 5, length, elapsed) == 0)
        raise(Crypto__ErrorSSLHandshake(), CLOSED_DURING_HANDSHAKE);
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
                   "Filter::Initiator::connect: received reply, got=" << length + 5);
      continue;
    }
    if (result == STATUS_FINISHED) continue;
    mion::basic_string<char> text(m_Allocator);
    m_Engine->getErrorDescription(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "Filter::Initiator::connect " << typeName() << ": failed to create SSL engine: " << text.c_str());
    raise(Crypto__ErrorSSLCreateEngine(), text.c_str());
  }
}

// The caller may already have read the start of the client's data and passes it in; each record is
// put together from those bytes first and from the stream for the rest. With 11 bytes given and a
// body of 200, the header takes 5, the body takes the other 6, and 194 are read from the stream.
void Filter::Acceptor::accept(void const* data, std::size_t length, ServerHandshakePhase phase) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "ENTER Filter::Acceptor::accept (SSL " << typeName() << ", inputLength=" << length << ")");
  if (m_Shutdown) afterShutdown("Filter: called accept after shutdown");
  if (!m_Engine && m_Context) m_Engine = m_Context->createEngine(Engine::ACCEPTOR, m_Allocator);
  if (!m_Engine) raise(Crypto__ErrorSSLCreateEngine(), "Failed to create SSL engine");
  m_Engine->cleanErrorStack();
  unsigned char const* given = static_cast<unsigned char const*>(data);
  // Null data counts as no data, whatever the length says.
  std::size_t left = data != nullptr ? length : 0;
  std::int64_t elapsed = 0;
  DynamicBuffer record(m_Allocator, 0);
  while (m_Engine->getHandshakeStatus() != STATUS_FINISHED) {
    Header header;
    std::size_t const fromCaller = std::min<std::size_t>(left, 5);
    std::memcpy(header.bytes, given, fromCaller);
    given += fromCaller;
    left -= fromCaller;
    // The stream is asked only when bytes are missing. A read of length 0 would return 0 and pass
    // for a closed channel; the body below is guarded the same way.
    if (fromCaller < 5 && receiveRaw(header.bytes + fromCaller, 5 - fromCaller, elapsed) == 0)
      raise(Crypto__ErrorSSLHandshake(), CLOSED_DURING_HANDSHAKE);
    if (!header.isValid()) invalidHeader("Filter::Acceptor::accept ", header);
    std::size_t const bodyLength = header.length();
    record._clear(false);
    record._resize(bodyLength + 5, false, false);
    std::memcpy(record.get_nc(), header.bytes, 5);
    std::size_t const bodyFromCaller = std::min(left, bodyLength);
    std::memcpy(record.get_nc() + 5, given, bodyFromCaller);
    given += bodyFromCaller;
    left -= bodyFromCaller;
    record.size_used(bodyLength + 5);
    if (bodyFromCaller < bodyLength &&
        receiveRaw(record.get_nc() + 5 + bodyFromCaller, bodyLength - bodyFromCaller, elapsed) == 0)
      raise(Crypto__ErrorSSLHandshake(), CLOSED_DURING_HANDSHAKE);
    void* out = nullptr;
    std::size_t outLength = 0;
    int const result = m_Engine->unwrap(record.get(), record.size_used(), out, outLength);
    if (result != STATUS_FINISHED && result != STATUS_NEED_INPUT && result != STATUS_IN_PROGRESS) {
      mion::basic_string<char> text(m_Allocator);
      m_Engine->getErrorDescription(text);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                   "Filter::Acceptor::accept " << typeName() << ": error during SSL handshake: " << text.c_str());
      raise(Crypto__ErrorSSLHandshake(), text.c_str());
    }
    if (outLength > 0) sendRaw(out, outLength, elapsed);
    // One record has been consumed and its answer sent, whether or not that finished the
    // handshake; the caller learns this from the engine's status.
    if (phase == SERVER_ONE_STEP) return;
  }
}

// Cuts the data into pieces of the engine's packet size and sends each as soon as it is encrypted:
// 40000 bytes at a size of 16384 go as 16384, 16384 and 7232. The result counts plaintext, not the
// bytes put on the wire. elapsed covers sending and any reading done in between.
std::int64_t Filter::send(void const* data, std::size_t length, std::int64_t& elapsed) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "ENTER Filter::send: length=" << length);
  if (m_Shutdown) afterShutdown("Filter: called send after shutdown");
  elapsed = 0;
  if (!m_Engine ||
      (m_Engine->getHandshakeStatus() != STATUS_FAILED && m_Engine->getHandshakeStatus() != STATUS_FINISHED)) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Filter: send before the handshake is over", "handshake over", nullptr);
    mion::tThrow(e);
  }
  if (length == 0) return 0;
  std::size_t const chunkSize = m_Engine->getPacketBufferSize();
  unsigned char const* bytes = static_cast<unsigned char const*>(data);
  for (std::size_t done = 0; done < length;) {
    std::size_t const chunk = std::min(chunkSize, length - done);
    void* out = nullptr;
    std::size_t outLength = 0;
    int result = m_Engine->wrap(bytes + done, chunk, out, outLength);
    // The engine may need a record from the peer before it can encrypt. It is read and unwrapped
    // here, and the same piece is then offered again, as done has not moved.
    while (result == STATUS_NEED_INPUT) {
      DynamicBuffer record(m_Allocator, 0);
      if (!receiveSSLRecord(record, elapsed)) return 0;
      void* plain = nullptr;
      std::size_t plainLength = 0;
      m_Engine->unwrap(record.get(), record.size_used(), plain, plainLength);
      keepPending(plain, plainLength);  // application data for the next receive, not dropped
      result = m_Engine->wrap(bytes + done, chunk, out, outLength);
    }
    if (outLength > 0) sendRaw(out, outLength, elapsed);
    done += chunk;
  }
  return static_cast<std::int64_t>(length);
}

// Joins the pieces into one buffer so that small ones share records instead of each costing its
// own. Before the handshake is over it returns 0, where the overload for a single block throws.
std::int64_t Filter::send(iovec const* vector, int count, std::int64_t& elapsed) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "ENTER Filter::send: size=" << count);
  if (m_Shutdown) afterShutdown("Filter: called send after shutdown");
  elapsed = 0;
  if (!m_Engine ||
      (m_Engine->getHandshakeStatus() != STATUS_FAILED && m_Engine->getHandshakeStatus() != STATUS_FINISHED))
    return 0;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += vector[i].iov_len;
  DynamicBuffer joined(m_Allocator, total);
  for (int i = 0; i < count; ++i) joined.append(vector[i].iov_base, vector[i].iov_len);
  return send(joined.get(), total, elapsed);
}

// Returns at most one record's plaintext and may return less than asked. If a record yields 100
// bytes and the buffer takes 30, 70 are kept; a next call for 50 gets 50 from these and leaves 20.
std::int64_t Filter::receive(void* buffer, std::size_t length, std::int64_t& elapsed) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "ENTER Filter::receive: appLength=" << length);
  if (m_Shutdown) afterShutdown("Filter: called receive after shutdown");
  elapsed = 0;
  if (!m_Engine ||
      (m_Engine->getHandshakeStatus() != STATUS_FAILED && m_Engine->getHandshakeStatus() != STATUS_FINISHED))
    return 0;
  // Kept data is older than anything on the stream, so it goes first. It is returned alone,
  // without reading on to fill the buffer, as that could block.
  if (!m_Pending.empty()) {
    std::size_t const n = std::min(length, m_Pending.size_used());
    std::memcpy(buffer, m_Pending.get(), n);
    m_Pending.trimFront(n);
    return static_cast<std::int64_t>(n);
  }
  void* plain = nullptr;
  std::size_t plainLength = 0;
  for (;;) {
    DynamicBuffer record(m_Allocator, 0);
    if (!receiveSSLRecord(record, elapsed)) return 0;
    void* out = nullptr;
    std::size_t outLength = 0;
    int const result = m_Engine->unwrap(record.get(), record.size_used(), out, outLength);
    if (result == STATUS_NEED_INPUT) continue;
    // The engine is in the middle of an exchange with the peer, so its answer is sent before the
    // next record is read.
    if (result == STATUS_IN_PROGRESS) {
      if (outLength > 0) sendRaw(out, outLength, elapsed);
      continue;
    }
    if (result == STATUS_CLOSED) return 0;
    // A record without application data (a TLS 1.3 ticket, an empty record)
    // does not close the connection: read on.
    if (outLength == 0) continue;
    // The plaintext belongs to the engine and not to record, so it outlives the loop; it must be
    // copied before the engine is used again.
    plain = out;
    plainLength = outLength;
    break;
  }
  std::size_t const n = std::min(length, plainLength);
  std::memcpy(buffer, plain, n);
  if (plainLength > n) {
    m_Pending._clear(false);
    keepPending(static_cast<unsigned char const*>(plain) + n, plainLength - n);
  }
  return static_cast<std::int64_t>(n);
}

// Any mode but WAIT serves only what is pending and leaves the stream alone, so 0 here means
// nothing is ready and says nothing about the connection.
std::int64_t Filter::receive(void* buffer, std::size_t length, Mode mode, std::int64_t& elapsed) {
  if (m_Shutdown) afterShutdown("Filter: called receive after shutdown");
  if (mode == WAIT) return receive(buffer, length, elapsed);
  elapsed = 0;
  if (!m_Engine || m_Pending.empty()) return 0;
  std::size_t const n = std::min(length, m_Pending.size_used());
  std::memcpy(buffer, m_Pending.get(), n);
  m_Pending.trimFront(n);
  return static_cast<std::int64_t>(n);
}

bool Filter::waitMessage(unsigned long milliseconds) const {
  if (m_Shutdown) afterShutdown("Filter: called waitMessage after shutdown");
  // Pending plaintext has already left the wrapped stream, which could not announce it; asking the
  // stream first might wait although data is at hand.
  if (!m_Pending.empty()) return true;
  return m_Stream != nullptr && m_Stream->waitMessage(milliseconds);
}

// Runs its work once; later calls, such as the one from the destructor, return at once. Without an
// engine there is nothing to tell the peer, and the filter is only marked.
void Filter::shutdown() {
  if (m_Shutdown) return;
  if (m_Engine) {
    if (m_Stream == nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Stream already destroyed, not able to sent SSL shutdown");
    } else {
      void* out = nullptr;
      std::size_t outLength = 0;
      // Marked before the engine and stream are used, so that if either throws, the destructor
      // does not try the same shutdown again.
      m_Shutdown = true;
      m_Engine->shutdown(out, outLength);
      std::int64_t elapsed = 0;
      if (out != nullptr && outLength > 0) sendRaw(out, outLength, elapsed);
    }
  }
  m_Shutdown = true;
}

}  // namespace SSL
}  // namespace Crypto
