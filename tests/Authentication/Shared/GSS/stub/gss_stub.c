/* A stand-in for the system GSS-API library, only good for being bound: it
 * implements Kerberos 5 and nothing else, lacks the optional entry points
 * gss_import_cred and gss_release_oid, and, built with GSS_STUB_WITHOUT_WRAP,
 * also the required gss_wrap. Every entry point but the two below fails. */

#include <stddef.h>

#define EXPORTED __attribute__((visibility("default")))

typedef unsigned int OM_uint32;
typedef struct {
  OM_uint32 length;
  void* elements;
} oid_desc;
typedef struct {
  size_t count;
  oid_desc* elements;
} oid_set_desc;

static unsigned char kerberos5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
static oid_desc mechanisms[] = {{sizeof kerberos5, kerberos5}};
static oid_set_desc implemented = {1, mechanisms};

EXPORTED OM_uint32 gss_indicate_mechs(OM_uint32* minor, oid_set_desc** set) {
  *minor = 0;
  *set = &implemented;
  return 0;
}

EXPORTED OM_uint32 gss_release_oid_set(OM_uint32* minor, oid_set_desc** set) {
  *minor = 0;
  *set = NULL;
  return 0;
}

#define FAILING(name) \
  EXPORTED OM_uint32 name(void) { return 0xd0000u; }

FAILING(gss_import_name)
FAILING(gss_export_name)
FAILING(gss_release_name)
FAILING(gss_canonicalize_name)
FAILING(gss_acquire_cred)
FAILING(gss_release_cred)
FAILING(gss_inquire_cred)
FAILING(gss_compare_name)
FAILING(gss_display_name)
FAILING(gss_release_buffer)
FAILING(gss_init_sec_context)
FAILING(gss_accept_sec_context)
FAILING(gss_delete_sec_context)
FAILING(gss_inquire_context)
FAILING(gss_unwrap)
FAILING(gss_get_mic)
FAILING(gss_verify_mic)
FAILING(gss_display_status)
#ifndef GSS_STUB_WITHOUT_WRAP
FAILING(gss_wrap)
#endif
