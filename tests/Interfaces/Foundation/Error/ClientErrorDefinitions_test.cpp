/*
 * Checks the error records behind the accessor functions: their number, name and message template,
 * when they join the list of registered codes, and how an exception fills the template's $name$
 * places. A record joins that process-wide list on the first call of its accessor, so the
 * registration test depends on no earlier use of its code.
 */
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace {

// Searches the linked list by number; a null next() ends it.
bool isRegistered(int number) {
  for (const auto* d = mion::impl::ErrorCodeImpl::first(); d != nullptr; d = d->next()) {
    if (d->value() == number) {
      return true;
    }
  }
  return false;
}

std::string expand(const mion::exception& e) {
  char buffer[512];
  e.begin().expand(buffer, sizeof buffer);
  return buffer;
}

// Holds the accessor as a function pointer, so filling the table calls none of them.
struct Row {
  const mion::error_code& (*accessor)();
  int number;
  const char* name;
  const char* text;
};

TEST(ClientErrorDefinitions, RecordsCarryNumberNameAndTemplate) {
  const Row rows[] = {
      {VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED, 200102, "ERR_VELQOR_SESSION_NOT_CONNECTED", "Session not connected"},
      {VELQOR__ERR_VELQOR_CONNECT_NOT_QESA_SERVER, 200110, "ERR_VELQOR_CONNECT_NOT_QESA_SERVER",
       "Invalid connect reply (server may not be ZYR QESA)"},
      {VELQOR__ERR_VELQOR_CSE_CEK_DECRYPT_FAILED, 200605, "ERR_VELQOR_CSE_CEK_DECRYPT_FAILED", "$reason$"},
      {Network__ERR_NETWORK_SYSTEM_CALL_FAILED, 89006, "ERR_NETWORK_SYSTEM_CALL_FAILED",
       "System call '$call$' failed, rc=$sysrc$:$sysmsg$$host$"},
      {Network__ERR_NETWORK_HTTP_PROXY_CONNECT_FAIL, 89300, "ERR_NETWORK_HTTP_PROXY_CONNECT_FAIL",
       "HTTP proxy server connect: CONNECT request failed [$proxyrc$]"},
  };
  for (const Row& row : rows) {
    // The cast is unchecked, so an accessor listed here must return an ErrorCodeImpl.
    const auto& record = static_cast<const mion::impl::ErrorCodeImpl&>(row.accessor());
    EXPECT_EQ(record.value(), row.number);
    EXPECT_STREQ(record.name(), row.name);
    EXPECT_STREQ(record.message(), row.text);
    EXPECT_EQ(&record.category(), &mion::generic_category());
    EXPECT_EQ(&row.accessor(), &record) << row.name;  // one record for every call
  }
}

TEST(ClientErrorDefinitions, UnraisedRecordsRegisterOnlyOnFirstUse) {
  // Holds only while nothing in the process has used 89202 before, so keep this accessor out of
  // the other tests.
  ASSERT_FALSE(isRegistered(89202));
  const auto& record = Network__ERR_NETWORK_WEBSOCKET_FAIL_RECVFRAME();
  EXPECT_TRUE(isRegistered(89202));
  int count = 0;
  (void)Network__ERR_NETWORK_WEBSOCKET_FAIL_RECVFRAME();
  // Counts by address, so a second call that linked the record again would show.
  for (const auto* d = mion::impl::ErrorCodeImpl::first(); d != nullptr; d = d->next()) {
    count += d == &record ? 1 : 0;
  }
  EXPECT_EQ(count, 1);
}

TEST(ClientErrorDefinitions, SystemCallMessageJoinsSystemTextAndHost) {
  mion::exception e(__FILE__, __LINE__, Network__ERR_NETWORK_SYSTEM_CALL_FAILED());
  e << mion::msgarg_text("call", "connect") << mion::msgarg_sysrc(111) << mion::msgarg_text("host", "");
  // The system's wording differs between platforms, so the expected text is asked for at run time.
  char text[128];
  Diagnose::getSystemErrorMessage(111, text, sizeof text);
  EXPECT_EQ(expand(e), std::string("System call 'connect' failed, rc=111:") + text);
  mion::msgarg_text host("host", " {127.0.0.1:5}");
  // With replace set, the new host takes the place of the empty one given before, and the second
  // expansion shows it.
  host.replace = true;
  e << host;
  EXPECT_EQ(expand(e), std::string("System call 'connect' failed, rc=111:") + text + " {127.0.0.1:5}");
}

}  // namespace
