/*
 * Turns text written to a trace record into chunks for the one installed output handler, and times
 * traced scopes. A record decides at construction whether it is active; its buffer collects
 * characters and, when full or flushed, calls back into the record, which acquires the handler and
 * passes the chunk on. The handler sits in a shared holder that is created on first use, and
 * replacing it is serialized by a mutex that record output does not take. Scope tracing builds its
 * entry and exit records in place inside the scope object.
 */
#include "BasisClient/Diagnose/TraceStream.hpp"

#include <cstring>
#include <typeinfo>

#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/System/Timer.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace Diagnose {

namespace impl {

// Runs when the put area is full: the 512th character first sends out the 511 before it, then
// becomes the first of the next chunk. For eof nothing is stored, and 0 reports success.
TraceBuffer::int_type TraceBuffer::overflow(int_type c) {
  if (pptr() >= epptr()) sync();
  if (c == traits_type::eof()) return 0;
  *pptr() = static_cast<char>(c);
  pbump(1);
  return c;
}

int TraceBuffer::sync() {
  // The put area ends one byte before m_area does, so the terminator fits even after 511
  // characters. The text stays in m_area during the callback, which therefore must not write to
  // the same record while it still reads the chunk.
  if (m_pCallback != nullptr && pptr() > pbase()) {
    *pptr() = '\0';
    char* start = pbase();
    setp(m_area, m_area + kChunk);  // reset first: the callback may raise
    m_pCallback->flushTraceBuffer(start);
    return 0;
  }
  setp(m_area, m_area + kChunk);
  return 0;
}

}  // namespace impl

namespace {

// Record time stamps are printed by the handler: the basis micro timer (wall time).
std::uint64_t microNow() { return BasisClient::Timer::s_fMicroTimer(); }
// Durations of traced scopes: monotonic, so they never run backwards.
std::uint64_t monotonicNow() { return Synchronization::impl::monotonicMicros(); }

TraceBaseOutputHandler::Holder* s_holder = nullptr;
bool s_holderMade = false;
Synchronization::SystemMutex* s_handlerMutex = nullptr;
bool s_handlerMutexMade = false;

// The holder is never deleted, so records opened during load or process exit still find it.
TraceBaseOutputHandler::Holder& holder() {
  Execution::runOnceUnchecked([](void*) { s_holder = new TraceBaseOutputHandler::Holder(); }, nullptr, s_holderMade);
  return *s_holder;
}

Synchronization::SystemMutex& handlerMutex() {
  Execution::runOnceUnchecked([](void*) { s_handlerMutex = new Synchronization::SystemMutex(); }, nullptr,
                              s_handlerMutexMade);
  return *s_handlerMutex;
}

void verifyHolder(TraceBaseOutputHandler::Holder& h) {
  if (h.refCount() == TraceBaseOutputHandler::Holder::INVALID_PATTERN)
    AssertError::triggerAssert("m_RefCount != INVALID_PATTERN", __FILE__, __LINE__);
}

// Never returns null. A backslash counts only when there is no slash: "a/b.cpp" gives "b.cpp", and
// so does "a\b.cpp".
const char* baseNameOf(const char* file) {
  if (file == nullptr) return "";
  const char* slash = std::strrchr(file, '/');
  if (slash != nullptr) return slash + 1;
  const char* back = std::strrchr(file, '\\');
  return back != nullptr ? back + 1 : file;
}

}  // namespace

// ---- records ----

TraceStream::TraceStream(const TraceTopic& topic, TraceLevel level, const char* file, int line)
    : mion::basic_ios<char, mion::char_traits<char>>(),
      impl::TraceBuffer(this),
      mion::basic_ostream<char, mion::char_traits<char>>(),
      m_pTopic(&topic),
      m_level(level),
      m_active(topic.isActive(level)),
      m_closing(false),
      m_file(file),
      m_baseName(nullptr),
      m_line(line),
      m_count(0),
      m_timeStamp(0) {
  // The virtual base basic_ios is constructed before the buffer, so the buffer can only be
  // connected here in the body.
  init(static_cast<impl::TraceBuffer*>(this), 0);
  if (!m_active) {
    // With badbit set, later insertions fail without reaching the buffer. The time stamp stays 0
    // and the base name null for such a record.
    setstate(mion::ios_base::badbit);
    return;
  }
  m_timeStamp = microNow();
  m_baseName = baseNameOf(file);
}

TraceStream::~TraceStream() {
  m_closing = true;
  if (!m_active) return;
  try {
    // The newline closes each active record, even one into which nothing was written. An exception
    // from the handler must not leave the destructor, so it is dumped instead.
    put('\n');
    flush();
  } catch (const mion::exception& e) {
    e.dump();
  }
}

void TraceStream::flushTraceBuffer(const char* text) {
  if (!m_active || text == nullptr || *text == '\0') return;
  // The reference is held until the handler has returned from doOutput. Without a handler the
  // chunk is dropped and not counted.
  TraceBaseOutputHandler::Holder::Reference ref = holder().acquire();
  if (!ref) return;
  // The two handler interfaces are unrelated base classes of the installed object, so only a
  // dynamic_cast gets from one to the other.
  TraceOutputHandler* out = dynamic_cast<TraceOutputHandler*>(ref.get());
  if (out == nullptr) throw std::bad_cast();
  if (out->doOutput(*this, m_level, text)) ++m_count;
}

void TraceStream::flushTrace() {
  TraceBaseOutputHandler::Holder::Reference ref = holder().acquire();
  if (ref) ref->flush();
}

void TraceStreamSPI::shutdownTrace() { TraceStream::flushTrace(); }

// ---- handler ----

mion::refcounted_handle<TraceBaseOutputHandler> TraceBaseOutputHandler::setOutputHandler(
    mion::refcounted_handle<TraceBaseOutputHandler>& handler) {
  if (!handler) AssertError::triggerAssert("handler", __FILE__, __LINE__);
  Synchronization::SystemMutex& m = handlerMutex();
  m.lock();
  // The caller's reference moves into the holder, and the replaced handler's reference moves out
  // through the returned handle. Records written between reset and the assignment find no handler
  // and are dropped.
  TraceBaseOutputHandler* fresh = handler.detach();
  Holder& h = holder();
  verifyHolder(h);
  TraceBaseOutputHandler* old = h.reset();
  h = fresh;
  {
    Holder::Reference ref = h.acquire();
    if (ref) ref->flush();
  }
  // This record already goes through the new handler. It can be written with the mutex held
  // because record output only acquires from the holder.
  if (TRACE_BASIS.isActive(Debug)) {
    TraceStream record(TRACE_BASIS, Debug, __FILE__, __LINE__);
    record << "Tracing initialized";
  }
  m.unlock();
  return mion::refcounted_handle<TraceBaseOutputHandler>(old);
}

mion::refcounted_handle<TraceBaseOutputHandler> TraceBaseOutputHandler::resetOutputHandler() {
  Synchronization::SystemMutex& m = handlerMutex();
  m.lock();
  Holder& h = holder();
  verifyHolder(h);
  TraceBaseOutputHandler* old = h.reset();
  m.unlock();
  return mion::refcounted_handle<TraceBaseOutputHandler>(old);
}

TraceBaseOutputHandler::Holder::Reference TraceBaseOutputHandler::getOutputHandler() { return holder().acquire(); }

// ---- scope tracing ----

void TraceEntryExit::start(const TraceTopic& topic, TraceLevel level, const char* name, const char* file, int line) {
  if (topic.getActiveLevel() < level) return;
  // m_active is what makes the destructor write the exit record, so a topic without a key gets
  // neither entry nor exit.
  m_active = topic.getKey() != nullptr;
  if (m_active) traceEntry(topic, level, name, file, line);
}

void TraceEntryExit::traceEntry(const TraceTopic& topic, TraceLevel level, const char* name, const char* file,
                                int line) {
  // Only the pointer is kept, so the name must outlive the scope; __func__ and literals do.
  m_name = name;
  m_entryMono = monotonicNow();
  // The record stays open after its text is flushed, because traceExit takes topic, level, file
  // and line from it.
  m_pRecord = new (m_storage) TraceStream(topic, level, file, line);
  *m_pRecord << "Enter " << (name != nullptr ? name : "");
  m_pRecord->put('\n');
  m_pRecord->flush();
}

void TraceEntryExit::traceExit(const char* file, int line, bool newRecord) {
  // Read before any output, so writing the exit record does not count: entry at 1000 and exit at
  // 1250 give "250usec".
  std::uint64_t now = monotonicNow();
  if (m_pRecord == nullptr) return;
  if (newRecord) {
    // Everything needed is taken out before the old record is destroyed, since the new one is
    // built in the same storage. The new record tests the level again, so an exit is dropped if
    // the topic was turned down meanwhile.
    const TraceTopic& topic = m_pRecord->getTopic();
    TraceLevel level = m_pRecord->getLevel();
    if (file == nullptr || line == 0) {
      file = m_pRecord->getFile();
      line = m_pRecord->getLine();
    }
    m_pRecord->~TraceStream();
    m_pRecord = new (m_storage) TraceStream(topic, level, file, line);
  }
  const char* name = m_name != nullptr ? m_name : "";
  unsigned long long elapsed = now - m_entryMono;
  if (mion::uncaught_exception()) {
    *m_pRecord << "ExcExit " << name << "(" << elapsed << "usec)";
    m_pRecord->put('\n');
    m_pRecord->flush();
    PendingException::dumpPendingException(*m_pRecord, nullptr);
  } else {
    *m_pRecord << "Exit " << name << "(" << elapsed << "usec)";
  }
  m_pRecord->~TraceStream();
  // Cleared so that the destructor does not trace a second exit after an explicit call.
  m_pRecord = nullptr;
  m_active = false;
}

TraceEntryExit::~TraceEntryExit() {
  if (m_active) traceExit(nullptr, 0, true);
}

}  // namespace Diagnose
