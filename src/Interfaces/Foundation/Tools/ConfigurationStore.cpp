// The records of the user trace configuration in the secure user store.
#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/SecureStore/SecureStore.hpp"
#include "Interfaces/SecureStore/UserProfilePath.hpp"
#include "Interfaces/SecureStore/zsecvkst_copy.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

// Reads and writes the trace file name and trace flags as records of the secure user store, unless
// the environment fixes the trace, in which case the getters answer from there. Each store
// operation first points the store module at the user's directory, then gets a parameter block,
// fills it, makes the call, copies results and error text out, and releases the block. Exceptions
// from finding the directory become a failure code plus text. The helpers answer 0 for success, 1
// for failure and, for reads, 100 for a missing record.
constexpr int NotFound = 100;
constexpr char DefaultTraceFileName[] = "velqortrace-%p.prt";

// A null or empty section falls back to "VELQOR", so the flags record is then
// "QDX/VELQOR/TRACEFLAGS".
void recordName(const char* section, const char* record, char (&name)[128]) {
  std::snprintf(name, sizeof(name), "QDX/%s/%s", section != nullptr && *section != '\0' ? section : "VELQOR", record);
}

// Only the first error of the exception is reported, cut to 256 bytes. An exception without
// errors, or one whose text is empty, gives the fixed "Unknown error" wording, so the caller never
// sees a bare prefix.
void handleException(const mion::exception& e, mion::string& errorText) {
  errorText = "profile path error: ";
  char message[257] = "";
  bool found = false;
  const mion::message_iterator first = e.begin();
  if (first != mion::exception::end()) {
    plainErrorText(first, message, sizeof(message));
    found = true;
  }
  errorText.append(found && message[0] != '\0' ? message : "Unknown error (no message)");
}

// Points the store module at the store directory; false with the error text on failure.
bool setStore(const char* otherUser, const char* ident, mion::string& errorText) {
  try {
    mion::string directory(clientlib_allocator());
    // The extra open step runs only for another user's store; without one, the directory comes
    // from the call below alone.
    if (otherUser != nullptr && *otherUser != '\0') {
      SecureStore::UserProfile::openUserProfilePath(directory, otherUser, ident, false);
    }
    SecureStore::UserProfile::getUserProfilePath(directory, ident != nullptr ? ident : "", false, false);
    QESA_ZSecVKStSetConfiguration("QDX", directory.c_str(), directory.c_str());
    return true;
  } catch (const mion::exception& e) {
    handleException(e, errorText);
  } catch (...) {
    errorText = "profile path error: Unknown error (no message)";
  }
  return false;
}

// Besides testing the result, this sets errorText in both cases: a success empties it, which also
// wipes the message of an earlier failed attempt. A missing info block counts as success. The text
// is copied, so it outlives the release of the parameter block that info belongs to.
bool hasZSecError(const ZSecProcessingInfo* info, mion::string& errorText) {
  if (info == nullptr || info->resultCode == 0) {
    errorText = "";
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof(text), "(ZSEC_VKST_RC %d) ", info->resultCode);
  errorText = text;
  if (info->message != nullptr) errorText.append(info->message);
  return true;
}

int getUserConfigString(const char* otherUser, const char* section, const char* record, char* buffer,
                        std::size_t length, mion::string& errorText) {
  // Ends the buffer before anything can fail, so a caller that ignores the result still reads an
  // empty string.
  if (buffer != nullptr && length > 0) buffer[0] = '\0';
  if (!setStore(otherUser, nullptr, errorText)) return 1;
  char name[128];
  recordName(section, record, name);
  ZSecVKStGetRecordAPI* api = QESA_ZSecVKStGetRecordAPIGet();
  if (api == nullptr) {
    errorText = "Out-of-memory";
    return 1;
  }
  api->key = name;
  QESA_ZSecVKStGetRecord(api);
  int result = 0;
  const std::int32_t code = api->processingInfo != nullptr ? api->processingInfo->resultCode : 0;
  if (hasZSecError(api->processingInfo, errorText)) {
    // A missing record is kept apart from real failures because getTraceFileName reacts to it by
    // storing a default.
    result = code == ZSEC_VKST_NOT_FOUND ? NotFound : 1;
  } else {
    const char* value = api->text != nullptr ? api->text : "";
    const std::size_t valueLength = std::strlen(value);
    // At most length - 1 bytes are copied to leave room for the terminator. With length 8, a
    // 7-byte value fits; an 8-byte value is cut to 7 bytes and the call answers 1, with the cut
    // text left in the buffer. With length 0 nothing is written.
    if (length > 0) {
      const std::size_t n = std::min(valueLength, length - 1);
      std::memcpy(buffer, value, n);
      buffer[n] = '\0';
    }
    if (valueLength >= length) {
      errorText = "Value is truncated due to receiving buffer is not big enough.";
      result = 1;
    }
  }
  // The value and the processing info are reached through the block, so the release comes after
  // the last use of both.
  QESA_ZSecVKStGetRecordAPIRelease(api);
  return result;
}

int putUserConfigString(const char* otherUser, const char* section, const char* record, const char* value,
                        mion::string& errorText) {
  if (!setStore(otherUser, nullptr, errorText)) return 1;
  try {
    // The lock object lives until the try block is left, so it covers the whole write. An
    // exception of the runtime's type raised while taking it ends in the handler below as a
    // failure with text.
    SecureStore::StoreLock lock(true);
    char name[128];
    recordName(section, record, name);
    ZSecVKStPutRecordAPI* api = QESA_ZSecVKStPutRecordAPIGet();
    if (api == nullptr) {
      errorText = "Out-of-memory";
      return 1;
    }
    api->key = name;
    api->data = value != nullptr ? value : "";
    // These records are kept as plaintext.
    api->plaintext = 1;
    QESA_ZSecVKStPutRecord(api);
    const bool failed = hasZSecError(api->processingInfo, errorText);
    QESA_ZSecVKStPutRecordAPIRelease(api);
    return failed ? 1 : 0;
  } catch (const mion::exception& e) {
    handleException(e, errorText);
    return 1;
  }
}

}  // namespace

// The environment name is returned whole or not at all: if it does not fit with its terminator,
// the buffer is emptied and the answer is 2. Otherwise the record is read, and a missing one is
// created with the default name, so a first read can write to the store.
int Configuration::getTraceFileName(const char* otherUser, const char* section, const char*, char* buffer,
                                    std::size_t length, mion::string& errorText) {
  if (isTraceFixedByEnvironment()) {
    const char* name = getEnvTraceFileName();
    if (std::strlen(name) < length) {
      std::strcpy(buffer, name);
      return 0;
    }
    if (length > 0) buffer[0] = '\0';
    return 2;
  }
  const int result = getUserConfigString(otherUser, section, "TRACEFILENAME", buffer, length, errorText);
  if (result != NotFound) return result;
  if (putUserConfigString(otherUser, section, "TRACEFILENAME", DefaultTraceFileName, errorText) != 0) return 1;
  // Reading the record back gives the default the same length check as a stored name, and success
  // empties the "not found" text left by the first attempt. The "%p" in the name is returned
  // unexpanded.
  return getUserConfigString(otherUser, section, "TRACEFILENAME", buffer, length, errorText);
}

int Configuration::setTraceFileName(const char* otherUser, const char* section, const char*, const char* name,
                                    mion::string& errorText) {
  // The longest accepted name has 1023 characters, which fits a 1024-byte buffer with its
  // terminator.
  if (name == nullptr || std::strlen(name) >= 1024) {
    errorText = "Trace file name must be set and shorter than 1024 characters.";
    return 1;
  }
  return putUserConfigString(otherUser, section, "TRACEFILENAME", name, errorText);
}

// Flags from the environment are cut to the buffer and still answer 0, while a record that does
// not fit answers 1. Unlike the file name, a missing record is passed on as 100 and no default is
// stored.
int Configuration::getTraceFlags(const char* otherUser, const char* section, const char*, char* buffer,
                                 std::size_t length, mion::string& errorText) {
  if (isTraceFixedByEnvironment()) {
    const mion::string flags = getEnvTraceFlags().toString(true);
    if (length > 0) {
      const std::size_t n = std::min<std::size_t>(flags.size(), length - 1);
      std::memcpy(buffer, flags.c_str(), n);
      buffer[n] = '\0';
    }
    return 0;
  }
  return getUserConfigString(otherUser, section, "TRACEFLAGS", buffer, length, errorText);
}

// This writes the record even while the environment fixes the trace; getTraceFlags does not return
// the new value in that process. Null flags are stored as an empty string.
int Configuration::setTraceFlags(const char* otherUser, const char* section, const char*, const char* flags,
                                 mion::string& errorText) {
  return putUserConfigString(otherUser, section, "TRACEFLAGS", flags, errorText);
}

int Configuration::compactStore(const char* otherUser, const char* ident, mion::string& errorText) {
  if (!setStore(otherUser, ident, errorText)) return 1;
  ZSecVKStConvertAPI* api = ZSecVKStConvertAPIGet();
  if (api == nullptr) return 1;
  api->oldKey = nullptr;
  api->newKey = nullptr;
  ZSecVKStConvert(api);
  const bool failed = hasZSecError(api->processingInfo, errorText);
  ZSecVKStConvertAPIRelease(api);
  return failed ? 1 : 0;
}

int Configuration::countEntries(const char* otherUser, const char* ident, mion::string& errorText, std::size_t& live,
                                std::size_t& deleted) {
  // Both counts are zeroed first, so they read 0 after any failure.
  live = deleted = 0;
  if (!setStore(otherUser, ident, errorText)) return 1;
  ZSecVKStListRecordsAPI* api = ZSecVKStListRecordsAPIGet();
  if (api == nullptr) return 1;
  ZSecVKStListRecords(api);
  const bool failed = hasZSecError(api->processingInfo, errorText);
  if (!failed) {
    live = api->liveCount;
    deleted = api->deletedCount;
  }
  ZSecVKStListRecordsAPIRelease(api);
  return failed ? 1 : 0;
}

}  // namespace VELQOR
