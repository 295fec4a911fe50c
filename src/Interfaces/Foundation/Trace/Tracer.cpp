/*
 * Applies trace options to one writer and publishes the level word that decides what is traced.
 * Options arrive as compact text, as a property map or as a bare level word; all three store the
 * word through storeLevelWord_ and have the manager refresh its global settings if the word
 * changed. The first two then pass the flags on to the writer. The property overload takes m_mutex
 * itself, while the compact one does not and relies on callers such as stopTraceWriting to hold
 * it.
 */
#include "Interfaces/Foundation/Trace/Tracer.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/PacketTraceSize.hpp"

namespace VELQOR {

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

}  // namespace

// m_allocator must be initialised before m_name, which uses it. The writer receives this before
// m_flags and m_levelWord are constructed, so its constructor must not read them.
Tracer::Tracer(TraceRuntime* runtime, GlobalTraceManager* manager, const char* name)
    : m_allocator(runtime != nullptr ? runtime->global_allocator() : clientlib_allocator()),
      m_name(name != nullptr ? name : "", m_allocator),
      m_runtime(runtime),
      m_manager(manager),
      m_writer(runtime, this),
      m_levelWord(0),
      m_errorCounter(0) {
  m_writer.setLineHeader(m_name.c_str());
}

Tracer::~Tracer() = default;

void Tracer::storeLevelWord_(std::uint32_t word) {
  m_flags.levelWord = word;
  // Relaxed order publishes the word alone: a reader that sees it may not assume that the other
  // options are visible yet.
  m_levelWord.store(word, std::memory_order_relaxed);
}

void Tracer::setTraceOptions(const char* compact) {
  const std::uint32_t before = getTraceLevelWord();
  m_flags.reset();
  m_flags.InitFlagsFromCompactString(compact);
  storeLevelWord_(m_flags.levelWord);
  if (m_flags.levelWord != before && m_manager != nullptr) m_manager->refreshGlobalTraceSettings();
  Communication::Protocol::MaxPacketTraceSize.store(static_cast<std::int32_t>(m_flags.packetTraceSize));
  m_writer.setTraceOptions(m_flags);
  // A level word of 0 turns tracing off, so an open writer is closed.
  if (m_flags.levelWord == 0 && m_writer.isOpen()) m_writer.close(false);
}

void Tracer::setTraceOptions(const TraceRuntime::PropertyMap& properties) {
  Lock lock(m_mutex);
  // Text traced under the old settings is flushed before the file name can change.
  m_writer.flushFinal();
  m_writer.resetTraceSettings();
  std::uint32_t word = 0;
  if (properties.get_bool("DEBUG", false) || properties.get_bool("LONG", false)) {
    TraceFlags::setTraceFlagsSeverityLevel(word, Trace::MethodCall, 15);
    TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Debug, 15);
  }
  if (properties.get_bool("CSE", false)) TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Cse, 15);
  if (properties.get_bool("SQL", false)) {
    TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Sql, 15);
    TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Distribution, Trace::Info);
  }
  if (properties.get_bool("APPLICATION", false)) TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Application, 15);
  if (properties.get_bool("API", false)) TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Api, 15);
  if (properties.get_bool("PACKET", false)) TraceFlags::setTraceFlagsSeverityLevel(word, Trace::Packet, 15);
  if (properties.get_bool("DISTRIBUTION", false))
    word |= static_cast<std::uint32_t>(Trace::Info) << Trace::Distribution;
  const char* fileName = properties.get("FILENAME", nullptr);
  m_writer.setFileName(fileName != nullptr && *fileName != '\0' ? fileName : nullptr);
  const bool flush = properties.get_bool("FLUSH", false);
  if (word != getTraceLevelWord()) {
    storeLevelWord_(word);
    if (m_manager != nullptr) m_manager->refreshGlobalTraceSettings();
  }
  // Only the level word and this flag are replaced in m_flags; other options keep their earlier
  // values, unlike in the compact overload.
  m_flags.flush = flush;
  m_writer.setTraceOptions(m_flags);
}

void Tracer::getTraceOptions(TraceRuntime::PropertyMap& properties) {
  const std::uint32_t word = getTraceLevelWord();
  auto flag = [&](const char* key, Trace::Type type) {
    properties.put(key, TraceFlags::isTraceFlagEnabled(word, type) ? "1" : "0");
  };
  flag("DEBUG", Trace::Debug);
  flag("PACKET", Trace::Packet);
  flag("SQL", Trace::Sql);
  flag("APPLICATION", Trace::Application);
  flag("API", Trace::Api);
  flag("DISTRIBUTION", Trace::Distribution);
  const mion::string& name = m_writer.getFileName();
  if (!name.empty()) properties.put("FILENAME", name.c_str());
  // True when one of the top four bits is set: 0x0FFFFFFF gives 0 and 0x10000000 gives 1.
  properties.put("CSE", word >= 0x10000000u ? "1" : "0");
  properties.put("FLUSH", m_writer.getTraceFlushStatus() ? "1" : "0");
}

void Tracer::setTraceFlags(std::uint32_t word) {
  if (word == getTraceLevelWord()) return;
  storeLevelWord_(word);
  if (m_manager != nullptr) m_manager->refreshGlobalTraceSettings();
}

void Tracer::flushTrace() { m_writer.flushFinal(); }

void Tracer::closeTraceWriter() { m_writer.close(false); }

// Other codes are not counted. With a stop count of 3, the first two matching errors return false,
// the third and later ones true.
bool Tracer::incrementErrorCounter(int code) {
  if (!m_flags.stopOnError || code != m_flags.stopOnErrorCode) return false;
  ++m_errorCounter;
  return m_errorCounter >= m_flags.stopOnErrorCount;
}

void Tracer::stopTraceWriting() {
  Lock lock(m_mutex);
  // The cast selects the compact overload, where null turns everything off.
  setTraceOptions(static_cast<const char*>(nullptr));
}

}  // namespace VELQOR
