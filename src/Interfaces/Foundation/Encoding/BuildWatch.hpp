// A long conversion of a call's request (an SQL text, a bound value of
// megabytes) looks between blocks of about 1 MiB whether the call has been
// aborted from another thread, and stops then: the abort ends the call within
// a block, not after the whole build. The call opens a Scope on its abort
// state for the time it builds; with no scope open on the thread a build
// never stops. Texts of one block are never asked about.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace VELQOR {

class BuildWatch {
 public:
  // Bytes of source text measured or converted between two looks.
  static constexpr std::size_t BlockBytes = std::size_t(1) << 20;

  // The running call's state word and its value for "aborted", watched on
  // this thread while the scope lives; scopes nest.
  class Scope {
   public:
    Scope(const std::atomic<std::uint8_t>& state, std::uint8_t aborted) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // A build under this scope stopped for the abort: nothing of it may go out.
    [[nodiscard]] bool abandoned() const noexcept { return m_abandoned; }

   private:
    friend class BuildWatch;
    const std::atomic<std::uint8_t>& m_state;
    std::uint8_t m_aborted;
    bool m_abandoned = false;
    std::uint64_t m_blocks = 0;
    Scope* m_outer;
  };

  // Whether a scope is open on this thread: a build cuts itself into blocks only then.
  [[nodiscard]] static bool watching() noexcept;
  // Called by a build between two blocks: true when it is to stop (the
  // scope is then marked abandoned).
  [[nodiscard]] static bool stopAfterBlock() noexcept;

  // The forms of source text that blockEnd cuts.
  enum class Unit : std::uint8_t { Byte, UTF8, CESU8, UCS2BE, UCS2LE, UCS4 };
  // The end of the block that starts at `data` (`length` bytes left): all of
  // it when it is one block, else about BlockBytes, cut before a whole
  // character of well-formed text (never inside a sequence or a surrogate
  // pair). Malformed text may be cut anywhere: a block of it is refused, and
  // the caller then decides on the whole text.
  [[nodiscard]] static std::size_t blockEnd(const unsigned char* data, std::size_t length, Unit unit) noexcept;

  // Test seam: called at each look, before it, with the number of blocks
  // done under the innermost scope (1 at the first look). Null: none.
  using BlockHook = void (*)(std::uint64_t blocks);
  static void setBlockHook(BlockHook hook) noexcept;
};

// The innermost scope of the thread; initial-exec: one load, no call, where
// every request opens a scope.
extern constinit thread_local BuildWatch::Scope* t_buildScope __attribute__((tls_model("initial-exec")));

inline BuildWatch::Scope::Scope(const std::atomic<std::uint8_t>& state, std::uint8_t aborted) noexcept
    : m_state(state), m_aborted(aborted), m_outer(t_buildScope) {
  t_buildScope = this;
}

inline BuildWatch::Scope::~Scope() { t_buildScope = m_outer; }

inline bool BuildWatch::watching() noexcept { return t_buildScope != nullptr; }

}  // namespace VELQOR
