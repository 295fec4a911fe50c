#pragma once

// A throw-away MIT Kerberos realm for one test suite: its own configuration,
// database and keytab in a temporary directory, and a KDC (krb5kdc) on a free
// loopback port, stopped and removed again by the destructor. While it lives
// this process (and every process it starts, such as the test server) uses
// its configuration.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qesa::test {

class KerberosRealm {
 public:
  // Empty when a realm can run here; otherwise what is missing.
  static std::string unavailableReason();

  // Throws std::runtime_error when the realm cannot be set up.
  KerberosRealm();
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  static constexpr const char* kRealm = "QESA.TEST";
  // The service key in keytab(): host-based name and principal.
  static constexpr const char* kService = "qdx@localhost";
  static constexpr const char* kServicePrincipal = "qdx/localhost";
  // Users: testuser maps to the test server's TESTUSER, nobody to no user.
  static constexpr const char* kUser = "testuser";
  static constexpr const char* kPassword = "Kerb-1234";
  static constexpr const char* kUnmappedUser = "nobody";

  const std::string& directory() const { return dir_; }
  std::string keytab() const { return dir_ + "/service.keytab"; }
  std::uint16_t port() const { return port_; }

  // A credential cache file in the realm's directory (not created).
  std::string cache(const std::string& name) const { return "FILE:" + dir_ + "/" + name + ".ccache"; }
  // This process's default credential cache from now on (until the realm ends).
  static void useCache(const std::string& cache);
  // kinit into the cache; options such as "-f" (forwardable) or "-l 2s". True on success.
  bool kinit(const std::string& principal, const std::string& password, const std::string& cache,
             const std::string& options = "") const;
  // Runs a command with the realm's environment; its exit status.
  int run(const std::string& command) const;

 private:
  void writeConfig_(std::uint16_t port);  // kdc.conf and krb5.conf naming the KDC's port
  bool startKdc_();                       // false when another process holds the port
  void stopKdc_();
  void cleanup_();

  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t kdc_ = -1;
  std::string savedConfig_;
  bool hadConfig_ = false;
  std::string savedCache_;
  bool hadCache_ = false;
};

}  // namespace qesa::test
