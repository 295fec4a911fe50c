/*
 * Collects trace output in memory so that tests can examine it. A capture raises the chosen topics
 * to a level and installs a handler, which joins the pieces of each record and files it once its
 * line break arrives. A mutex in the handler guards both the unfinished and the finished records,
 * and readers get copies. The destructor puts the earlier handler and levels back, so captures
 * that overlap must end in reverse order.
 */
#pragma once

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "mio/base/impl/allocator.hpp"

namespace CryptoTest {

// One finished trace record as the output handler received it.
struct TraceRecord {
  std::string topic;
  Diagnose::TraceLevel level;
  std::string text;  // without the closing line break
};

// Installs itself as the process-wide trace output handler for its lifetime and
// sets the given topics to a level; both are restored afterwards.
class TraceCapture {
 public:
  TraceCapture(Diagnose::TraceLevel level, std::vector<Diagnose::TraceTopic*> topics) : m_topics(std::move(topics)) {
    // Setting a level returns the previous one; the values are stored in topic order so the
    // destructor can match them by index.
    for (Diagnose::TraceTopic* t : m_topics) m_previous.push_back(t->setGlobalTraceLevel(level));
    void* memory = mion::allocator::global_allocator().allocate(sizeof(Handler));
    m_handler = new (memory) Handler();
    // This extra reference keeps m_handler valid for the reading methods even if another handler
    // is installed meanwhile.
    m_handler->addReference();  // kept by this object
    mion::refcounted_handle<Diagnose::TraceBaseOutputHandler> h(
        static_cast<Diagnose::TraceBaseOutputHandler*>(m_handler));
    m_replaced = Diagnose::TraceBaseOutputHandler::setOutputHandler(h);
  }
  ~TraceCapture() {
    Diagnose::TraceBaseOutputHandler::resetOutputHandler();
    if (m_replaced) Diagnose::TraceBaseOutputHandler::setOutputHandler(m_replaced);
    // Comes after the handler is uninstalled, when this object's own reference is no longer
    // needed.
    m_handler->release();
    for (std::size_t i = 0; i < m_topics.size(); ++i)
      m_topics[i]->setGlobalTraceLevel(static_cast<Diagnose::TraceLevel>(m_previous[i]));
  }
  TraceCapture(TraceCapture const&) = delete;
  TraceCapture& operator=(TraceCapture const&) = delete;

  std::vector<TraceRecord> records() const {
    std::lock_guard<std::mutex> guard(m_handler->mutex);
    return m_handler->done;
  }
  // The texts of the records at exactly this level.
  std::vector<std::string> texts(Diagnose::TraceLevel level) const {
    std::vector<std::string> out;
    for (TraceRecord const& r : records())
      if (r.level == level) out.push_back(r.text);
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (TraceRecord const& r : records()) out.push_back(r.text);
    return out;
  }
  void clear() {
    // Drops finished records only; a record still being written keeps its first pieces and appears
    // later.
    std::lock_guard<std::mutex> guard(m_handler->mutex);
    m_handler->done.clear();
  }

 private:
  class Handler : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
   public:
    Handler() : Diagnose::TraceBaseOutputHandler(mion::allocator::global_allocator()) {}
    bool doOutput(Diagnose::TraceStream& record, Diagnose::TraceLevel level, char const* text) override {
      std::lock_guard<std::mutex> guard(mutex);
      // Keyed by stream, so records written by several threads at once do not mix. The pieces "ab"
      // and "c\n" become one record "abc".
      std::string& open = pending[&record];
      open += text;
      if (!open.empty() && open.back() == '\n') {
        open.pop_back();
        char const* key = record.getTopic().getKey();
        // The level is the one passed with the last piece.
        done.push_back({key != nullptr ? key : "", level, open});
        // Must follow the copy into done, because open refers to the entry removed here. It also
        // lets the next record on the same stream start empty.
        pending.erase(&record);
      }
      return true;
    }
    mutable std::mutex mutex;
    std::map<Diagnose::TraceStream*, std::string> pending;  // records still being written
    std::vector<TraceRecord> done;
  };

  std::vector<Diagnose::TraceTopic*> m_topics;
  std::vector<signed char> m_previous;
  Handler* m_handler = nullptr;
  mion::refcounted_handle<Diagnose::TraceBaseOutputHandler> m_replaced;
};

}  // namespace CryptoTest
