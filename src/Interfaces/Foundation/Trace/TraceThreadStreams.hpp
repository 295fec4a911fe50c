#pragma once
// The stream holders of each thread, over all writers. A thread's holders go
// when the thread ends, their text handed to their writers first: a service
// that starts a thread per request keeps no holder of a thread long gone. A
// writer that goes first takes its holders off their threads' lists.
//
// One process-wide lock guards the lists and the writers' counts of ending
// threads; nothing else is taken while it is held, so a writer may take it
// under its own mutex and an ending thread takes a writer's mutex only after
// releasing it.

namespace VELQOR {

class TraceWriter;

namespace internal {

class TraceStreamHolder;

class TraceThreadStreams {
 public:
  // Lists a holder the calling thread just made as one of the thread's. False
  // when the thread's end cannot be watched: the holder then stays with its
  // writer until the writer goes, as an unlisted one.
  [[nodiscard]] static bool add(TraceStreamHolder& holder) noexcept;
  // The writer's part when it goes (or gives the holder up) before the
  // holder's thread ends: true when the holder is off its thread's list and
  // the writer's to free; false when its thread is ending and hands it over.
  [[nodiscard]] static bool remove(TraceStreamHolder& holder) noexcept;
  // Waits until no ending thread is handing a holder over to the writer any
  // more; the caller holds none of the writer's locks.
  static void waitForEndingThreads(TraceWriter& writer);

 private:
  struct Registry;
  static Registry& registry_();
  static void unlink_(TraceStreamHolder& holder) noexcept;
  // Runs at the end of a thread that listed holders.
  static void threadEnds_(void* list) noexcept;
};

}  // namespace internal
}  // namespace VELQOR
