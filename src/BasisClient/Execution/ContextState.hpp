// The states of an execution context: constant objects compared by identity.
#pragma once

namespace Execution {

// Names a state through an object whose address is its identity: Context stores a pointer to one
// of the static members and compares pointers, while the name serves messages.
class ContextState {
 public:
  explicit constexpr ContextState(const char* name) noexcept : m_name(name) {}
  // A copy would have another address and so match none of the states.
  ContextState(const ContextState&) = delete;
  ContextState& operator=(const ContextState&) = delete;
  const char* getName() const noexcept { return m_name; }

  static const ContextState Unknown;
  static const ContextState Initialized;
  static const ContextState Starting;
  static const ContextState Running;
  static const ContextState Suspended;
  static const ContextState Terminating;
  static const ContextState Terminated;
  static const ContextState NetworkRead;
  static const ContextState NetworkWrite;
  static const ContextState NetworkConnect;

 private:
  const char* m_name;
};

}  // namespace Execution
