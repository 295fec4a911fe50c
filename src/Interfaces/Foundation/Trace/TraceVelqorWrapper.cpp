/*
 * Carries basis trace records into the client trace. Constructing the wrapper installs an output
 * handler that refers back to it; each record then goes from doOutput to writeMessage, which
 * checks that the thread wants basis tracing, builds the header and passes the thread's stream to
 * the virtual doWriteMessage. The header is a fixed template whose digits are overwritten in
 * place. setTraceLevel separately switches three basis topics on or off.
 */
#include "Interfaces/Foundation/Trace/TraceVelqorWrapper.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"

namespace VELQOR {

namespace {

// Writes the basis records of all threads into the client trace.
class TraceOutputHandlerVelqor : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
 public:
  TraceOutputHandlerVelqor(mion::allocator& allocator, TraceVelqorWrapper& wrapper)
      : Diagnose::TraceBaseOutputHandler(allocator), m_wrapper(wrapper) {}

  bool doOutput(Diagnose::TraceStream& record, Diagnose::TraceLevel, const char* text) override {
    m_wrapper.writeMessage(record.getTimeStamp(), record.getLevel(), record.getTopic().getKey(), record.getBaseName(),
                           record.getLine(), text);
    return true;
  }

 private:
  TraceVelqorWrapper& m_wrapper;
};

void putDigits(char* at, unsigned value, int digits) noexcept {
  // Fills from the right with leading zeros and drops digits that don't fit: 1234 in 6 places
  // gives 001234, 12345 in 4 gives 2345.
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

const char* const WrappedTopics[] = {"Crypto", "Authentication", "VarbenCrypto"};

}  // namespace

TraceVelqorWrapper::TraceVelqorWrapperHeader::TraceVelqorWrapperHeader() noexcept {
  // Lays down the separators and the offsets the setters rely on: year at 1, month 6, day 9, hour
  // 12, minute 15, second 18, fraction 21, level 28.
  std::memcpy(text, " 0000-00-00 00:00:00.000000  ", Length);
  text[Length] = '\0';
}

// The value is in microseconds, hence six digits.
void TraceVelqorWrapper::TraceVelqorWrapperHeader::updateTimeMs(unsigned value) noexcept {
  putDigits(text + 21, value, 6);
}

void TraceVelqorWrapper::TraceVelqorWrapperHeader::updateTimeSec(unsigned value) noexcept {
  putDigits(text + 18, value, 2);
}

void TraceVelqorWrapper::TraceVelqorWrapperHeader::setTime(unsigned long long microsecondsUtc) noexcept {
  const std::time_t seconds = static_cast<std::time_t>(microsecondsUtc / 1000000);
  std::tm local{};
  // The header shows local time, though the input counts in UTC.
  localtime_r(&seconds, &local);
  updateTimeMs(static_cast<unsigned>(microsecondsUtc % 1000000));
  updateTimeSec(static_cast<unsigned>(local.tm_sec));
  putDigits(text + 1, static_cast<unsigned>(local.tm_year + 1900), 4);
  putDigits(text + 6, static_cast<unsigned>(local.tm_mon + 1), 2);
  putDigits(text + 9, static_cast<unsigned>(local.tm_mday), 2);
  putDigits(text + 12, static_cast<unsigned>(local.tm_hour), 2);
  putDigits(text + 15, static_cast<unsigned>(local.tm_min), 2);
}

TraceVelqorWrapper::TraceVelqorWrapper(GlobalTraceManager* manager) : m_manager(manager) {
  std::memset(m_headerBuffer, 0, sizeof(m_headerBuffer));
  mion::allocator& allocator = mion::allocator::adaptor_allocator();
  void* memory = allocator.allocate(sizeof(TraceOutputHandlerVelqor));
  mion::refcounted_handle<Diagnose::TraceBaseOutputHandler> handler(new (memory)
                                                                        TraceOutputHandlerVelqor(allocator, *this));
  // Records can arrive from here on, so m_manager and the buffer are set before.
  Diagnose::TraceBaseOutputHandler::setOutputHandler(handler);
}

TraceVelqorWrapper::~TraceVelqorWrapper() {
  setTraceLevel(false);
  // The handler holds a reference to this wrapper, so it is taken out before the members go.
  Diagnose::TraceBaseOutputHandler::resetOutputHandler();
}

void TraceVelqorWrapper::setTraceLevel(bool on) {
  for (const char* key : WrappedTopics) {
    // A topic that is not found is skipped.
    if (Diagnose::DiagTopic* topic = Diagnose::DiagTopic::findByKey(key)) {
      topic->setGlobalLevel(on ? Diagnose::DebugFull : Diagnose::None);
    }
  }
}

void TraceVelqorWrapper::writeMessage(unsigned long long time, Diagnose::TraceLevel level, const char* topic,
                                      const char* file, int line, const char* text) {
  // Left before any formatting, so a record from a thread without basis tracing costs little.
  if (m_manager == nullptr || !m_manager->isBasisTracingEnabledOnCurrentThread()) return;
  TraceVelqorWrapperHeader header;
  header.setTime(time);
  header.setLevel(Diagnose::TraceTopic::levelToChar(level));
  {
    // The shared copy is written under a lock; each thread prints its own.
    std::lock_guard<std::mutex> guard(m_headerMutex);
    // Clearing 32 bytes and copying 29 keeps the shared copy terminated.
    std::memset(m_headerBuffer, 0, sizeof(m_headerBuffer));
    std::memcpy(m_headerBuffer, header.text, TraceVelqorWrapperHeader::Length);
  }
  ostream* stream = m_manager->getBasisTraceStream();
  if (stream == nullptr) return;
  doWriteMessage(*stream, header.text, topic, file, line, text);
}

void TraceVelqorWrapper::doWriteMessage(ostream& stream, const char* header, const char* topic, const char* file,
                                        int line, const char* text) {
  // Null strings print as empty fields.
  stream << header << " [" << (topic != nullptr ? topic : "") << "|" << (file != nullptr ? file : "") << ":" << line
         << "] " << (text != nullptr ? text : "");
  // Passes each record on at once instead of letting it wait in the stream's buffer.
  stream.flush();
}

}  // namespace VELQOR
