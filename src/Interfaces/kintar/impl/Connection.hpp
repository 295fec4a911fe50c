#pragma once
// The object behind a connection handle of the call interface: one public
// connection made by the context's environment, the property set and the
// values read out of the connect string (user, password and server node in
// wiped buffers), the error state, and the connection's statements.
//
// Locks, outermost first: the public connection's own lock (held by a
// statement operation around all its public calls, and by the connection's
// calls around their whole work, which serialises the calls on one
// connection; a warning callback runs under it and may use other
// connections, but not free or disconnect its own), the context's and then
// the connection's statementListMutex, the error state's mutex. Nothing waits
// for a connection's lock while it holds a list mutex: statements are taken
// off the lists first, the mutexes released, and only then is the
// connection's lock awaited. kintar_cancel and kintar_abort take none of
// them but the error state's.

#include <atomic>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/kintar/impl/ConnectString.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/InterfaceContext.hpp"

struct kintar_connection {
  explicit kintar_connection(kintar_interface_context& context) noexcept;
  // Once a call that runs on another thread has ended, and holding the
  // connection's lock meanwhile: frees the statements and disconnects when
  // connected. Then hands the public connection back.
  ~kintar_connection();
  kintar_connection(const kintar_connection&) = delete;
  kintar_connection& operator=(const kintar_connection&) = delete;

  // A connection with its public connection, on the context's allocator; null
  // without memory or public connection.
  static kintar_connection* create(kintar_interface_context& context) noexcept;
  static void destroy(kintar_connection* connection) noexcept;

  // kintar_connect: parses text and connects with what it gave.
  [[nodiscard]] int connect(const char* connectString);
  // kintar_connect2: connects with what kintar_set_connect_property stored.
  [[nodiscard]] int connectWithStoredValues();
  // kintar_set_connect_property; both null start a fresh property set.
  [[nodiscard]] int setConnectProperty(const char* key, const char* value);
  // kintar_disconnect: 1 when not connected. Waits for a call that runs on
  // another thread, then clears the error state and frees the statements.
  [[nodiscard]] int disconnect();
  [[nodiscard]] bool isConnected();
  // kintar_execute_immediate: runs sql on a temporary public statement; results are discarded.
  [[nodiscard]] int executeImmediate(const char* sql);

  // Maps a return code of the public connection (no statement, truncation is no error).
  [[nodiscard]] int mapConnectionRetcode(VELQOR_Retcode retcode);

  // Whether the calling thread is inside a call on this connection: only its
  // warning callback can be, and what a free or disconnect there takes away
  // the call still works on.
  [[nodiscard]] bool isInsideCall() const noexcept { return connection != nullptr && connection->isLockedByCaller(); }
  // Sets the refusal of function, made inside a call on this connection; answers 0.
  int refuseInsideCall(const char* function) noexcept;

  kintar_connection* next = nullptr;  // in the context's connection list
  kintar_interface_context* context;
  mion::allocator& allocator;
  kintar_stmt* statements = nullptr;  // linked through each statement's connection link
  kintar::ErrorState errors;
  VELQOR::VELQOR_Environment* environment;
  VELQOR::VELQOR_Connection* connection = nullptr;
  VELQOR::VELQOR_ConnectProperties* properties = nullptr;
  // The connection's switches (charset, truncation, add flags) and the
  // credentials of the last connect string, wiped as soon as that connect ends.
  kintar::ConnectAttributes attributes;
  // User, password and server node given by kintar_set_connect_property for
  // kintar_connect2; kept until replaced or the connection is freed.
  kintar::ConnectAttributes stored;
  bool autoCommit = false;
  VELQOR_StringEncodingType::Encoding encoding = VELQOR_StringEncodingType::UTF8;
  Synchronization::SystemMutex statementListMutex;
  // Frees of its statements that took them off the lists and have not yet
  // ended (they wait for the connection's lock): the connection stays until
  // none is left. Counted up under the context's statement list mutex.
  std::atomic<int> pendingFrees{0};
  // The statement kintar_execute_direct or kintar_prepare is making, not yet
  // on the lists: its warnings reach the callback with it, and a free of it
  // there is refused as of every statement of a running call.
  std::atomic<kintar_stmt*> statementInTheMaking{nullptr};

 private:
  // A new set with the default properties in place of the stored one; false without memory.
  bool renewProperties_() noexcept;
  void discardProperties_() noexcept;
  // The string encoding of the charset; false with the error set for an unknown charset.
  bool deriveEncoding_();
  // Completes the properties and connects the public connection with the
  // credentials (switches taken from attributes).
  int connect_(kintar::ConnectAttributes& credentials, bool keepPropertiesOnFailure);
  // Disconnects the public connection when it is connected; OK when it is not.
  VELQOR_Retcode disconnectPublic_();
};
