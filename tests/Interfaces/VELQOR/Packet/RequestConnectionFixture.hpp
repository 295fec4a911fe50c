/*
 * Answers the RequestConnection interface from plain public members, so a test sets a member and
 * the packet code sees it through the matching getter. Some calls write back:
 * setSessionContextSent() flips its flag, and releasePacket() collects the pointer in `returned`,
 * where a test can count and compare buffers. The destructor frees what was collected, so each
 * buffer given back has to come from alloc() and may appear there only once.
 */
#pragma once
// A logical connection as the request and reply packets see it: two sessions
// (1 primary, 2 anchor), settable capabilities; buffers given back are kept.

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/allocator.hpp"

namespace request_test {

using namespace VELQOR;

using qesa::test::alloc;

// A logical connection with two sessions (1 primary, 2 anchor) as the request
// packet sees it; the packet cache counts what comes back.
class TestConnection : public RequestConnection {
 public:
  TestConnection() : info(alloc()) {
    for (int id : {1, 2}) {
      RequestSession& s = sessions[id];
      s.clientConnectionId = id;
      s.serverConnectionId = 100 + id;
      s.sessionId = 5000 + id;
      s.host = id == 1 ? "primary.example" : "anchor.example";
      // Session 1 gets port 30014, server connection 101 and session id 5001; session 2 gets
      // 30015, 102 and 5002.
      s.port = static_cast<unsigned short>(30013 + id);
      s.clientInfoChanged = false;
    }
  }
  ~TestConnection() override {
    for (void* b : returned) alloc().deallocate(b);
  }

  // An unknown id gives null. The pointers handed out stay valid while the entry exists, because
  // map nodes do not move.
  RequestSession* findPhysicalConnection(int id) override {
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : &it->second;
  }
  // The map is ordered by id, so this is session 1 unless a test removes it.
  RequestSession* firstPhysicalConnection() override { return sessions.empty() ? nullptr : &sessions.begin()->second; }
  int getAnchorConnectionId() const override { return anchorId; }
  int getPrimaryConnection() const override { return primaryId; }
  // False with the defaults: it takes an anchor connection or a session context not yet sent.
  bool isSessionContextHandlingNecessary() const override { return anchorId != 0 || !sessionContextSent; }
  bool isSessionContextSent() const override { return sessionContextSent; }
  void setSessionContextSent() override { sessionContextSent = true; }
  bool isQueryTimeoutSupported() const override { return true; }
  bool ignoresUnknownParts() const override { return profile; }
  bool isClientInfoNullValueSupported() const override { return nullValues; }
  // The entries come in key order and point to strings owned by clientInfo, so they end when
  // setClientInfo() replaces that key.
  std::vector<ClientInfoEntry> getClientInfo() const override {
    std::vector<ClientInfoEntry> out;
    for (const auto& [k, v] : clientInfo) out.push_back({k, v.get()});
    return out;
  }
  bool hasClientInfoFailure() const override { return clientInfoFailed; }
  StatementContextInfo& getStatementSequenceInfo() override { return info; }
  void releasePacket(void* buffer, std::uint64_t) override { returned.push_back(buffer); }
  Tracer* getTracer() const override { return nullptr; }
  bool isIgnoredServerWarning(int code) const override {
    // A 0 in the list ignores every code.
    for (int c : ignoredWarnings)
      if (c == code || c == 0) return true;
    return false;
  }
  bool isCesu8Sql() const override { return cesu8; }

  // For a connection whose info is still empty, since the buffer pointer is simply overwritten.
  // The memory comes from the allocator that info was built with.
  void setSequenceInfo(const std::string& bytes) {
    info.buffer = static_cast<unsigned char*>(alloc().allocate(bytes.size()));
    std::memcpy(info.buffer, bytes.data(), bytes.size());
    info.length = info.capacity = bytes.size();
    // An arbitrary count other than zero, which a test can recognise as the context version of a
    // packet.
    info.changeCount = 7;
  }
  void setClientInfo(const std::string& key, const char* utf8) {
    // A null pointer makes a string without a value, which is not the same as an empty text.
    clientInfo[key] = utf8 == nullptr
                          ? std::make_unique<EncodedString>(alloc(), false)
                          : std::make_unique<EncodedString>(utf8, VELQOR_StringEncodingType::UTF8, alloc(), false);
  }

  std::map<int, RequestSession> sessions;
  std::map<std::string, std::unique_ptr<EncodedString>> clientInfo;
  StatementContextInfo info;
  std::vector<void*> returned;
  int anchorId = 0;
  int primaryId = 0;
  bool sessionContextSent = true;
  bool profile = false;
  bool nullValues = true;
  bool clientInfoFailed = false;
  std::vector<int> ignoredWarnings;
  bool cesu8 = true;
};

}  // namespace request_test
