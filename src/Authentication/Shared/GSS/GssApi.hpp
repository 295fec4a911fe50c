/*
 * Describes the binary interface between this layer and a GSS library loaded at run time. Callers
 * reach the library through the pointers in GssFunctionTable; a call returns its major status and
 * writes the minor status through its first argument. Records and handles cross that border
 * unchanged, so field order, field types and signatures must agree with the library's own. The
 * functions in no_extension share the signatures of four table entries and can take their place.
 */
#pragma once

// The C binding of the GSS-API (RFC 2744) as this layer uses it: the record
// types, the handles and the entry points' signatures. The system library is
// never linked; its entry points are bound by name at run time, so nothing
// here is defined by the library's own headers.

#include <cstddef>
#include <cstdint>

namespace Authentication {
namespace GSS {

using OM_uint32 = std::uint32_t;

// Holds the encoded value of an object identifier, without its tag and length bytes; length counts
// bytes, not the numbers of the dotted form.
struct gss_OID_desc {
  OM_uint32 length;
  void* elements;
};
using gss_OID = gss_OID_desc*;

// The elements member points to an array of count descriptors laid end to end, not to an array of
// pointers.
struct gss_OID_set_desc {
  std::size_t count;
  gss_OID elements;
};
using gss_OID_set = gss_OID_set_desc*;

// The length is authoritative: the value may contain zero bytes and need not end with one, so it
// must not be measured as a C string.
struct gss_buffer_desc {
  std::size_t length;
  void* value;
};
using gss_buffer_t = gss_buffer_desc*;

// Opaque handles of the library.
struct gss_name_struct;
// Distinct incomplete types let the compiler reject a credential handle where a context or name
// handle is expected, which plain void pointers would not.
struct gss_cred_id_struct;
struct gss_ctx_id_struct;
struct gss_channel_bindings_struct;
using gss_name_t = gss_name_struct*;
using gss_cred_id_t = gss_cred_id_struct*;
using gss_ctx_id_t = gss_ctx_id_struct*;
using gss_channel_bindings_t = gss_channel_bindings_struct*;
using gss_cred_usage_t = int;
using gss_qop_t = OM_uint32;

// Status values (calling errors in bits 24 to 31, routine errors in 16 to 23,
// supplementary bits below).
constexpr OM_uint32 GSS_S_COMPLETE = 0;
// Supplementary values are single bits that can accompany other parts of a status. This one means
// that another token is expected, not that the call failed, yet it makes a plain test for a
// non-zero major true.
constexpr OM_uint32 GSS_S_CONTINUE_NEEDED = 1;
constexpr OM_uint32 GSS_S_DUPLICATE_TOKEN = 2;
constexpr OM_uint32 GSS_S_OLD_TOKEN = 4;
// Routine errors are numbers within a field, not flags. Compare the whole field: 0x30000 is error
// 3, not GSS_S_BAD_MECH combined with GSS_S_BAD_NAME.
constexpr OM_uint32 GSS_S_BAD_MECH = 0x10000;
constexpr OM_uint32 GSS_S_BAD_NAME = 0x20000;
constexpr OM_uint32 GSS_S_BAD_BINDINGS = 0x40000;
constexpr OM_uint32 GSS_S_BAD_SIG = 0x60000;
constexpr OM_uint32 GSS_S_NO_CRED = 0x70000;
constexpr OM_uint32 GSS_S_NO_CONTEXT = 0x80000;
constexpr OM_uint32 GSS_S_DEFECTIVE_TOKEN = 0x90000;
constexpr OM_uint32 GSS_S_DEFECTIVE_CREDENTIAL = 0xA0000;
constexpr OM_uint32 GSS_S_CREDENTIALS_EXPIRED = 0xB0000;
constexpr OM_uint32 GSS_S_FAILURE = 0xD0000;
// Routine error 16, for which MajorErrorText has no text.
constexpr OM_uint32 GSS_S_UNAVAILABLE = 0x100000;
// A calling error sits above the routine field, so bits 16 to 23 are 0 here.
constexpr OM_uint32 GSS_S_CALL_INACCESSIBLE_READ = 0x1000000;

// Tells gss_display_status which kind of code it is given: this one for a major status,
// GSS_C_MECH_CODE for a minor status, whose meaning depends on the mechanism.
constexpr int GSS_C_GSS_CODE = 1;
constexpr int GSS_C_MECH_CODE = 2;

// These are plain values, not bits: GSS_C_BOTH is 0, so a usage cannot be tested with a mask.
constexpr gss_cred_usage_t GSS_C_BOTH = 0;
constexpr gss_cred_usage_t GSS_C_INITIATE = 1;
constexpr gss_cred_usage_t GSS_C_ACCEPT = 2;

// The largest 32-bit value, used as a lifetime without a set limit; adding seconds to it would
// wrap around.
constexpr OM_uint32 GSS_C_INDEFINITE = 0xffffffffu;

// Request and returned flags of a security context.
constexpr OM_uint32 GSS_C_DELEG_FLAG = 0x01;
// Flags are combined with a bitwise or: mutual authentication with integrity is 0x02 + 0x20 =
// 0x22. What an initiator passes is a request; the returned flags tell what the context really
// provides.
constexpr OM_uint32 GSS_C_MUTUAL_FLAG = 0x02;
constexpr OM_uint32 GSS_C_REPLAY_FLAG = 0x04;
constexpr OM_uint32 GSS_C_SEQUENCE_FLAG = 0x08;
constexpr OM_uint32 GSS_C_CONF_FLAG = 0x10;
constexpr OM_uint32 GSS_C_INTEG_FLAG = 0x20;

// The entry points, one pointer type each.
extern "C" {
using gss_indicate_mechs_fn = OM_uint32 (*)(OM_uint32*, gss_OID_set*);
using gss_release_oid_fn = OM_uint32 (*)(OM_uint32*, gss_OID*);
using gss_release_oid_set_fn = OM_uint32 (*)(OM_uint32*, gss_OID_set*);
using gss_import_name_fn = OM_uint32 (*)(OM_uint32*, gss_buffer_t, gss_OID, gss_name_t*);
using gss_export_name_fn = OM_uint32 (*)(OM_uint32*, gss_name_t, gss_buffer_t);
using gss_release_name_fn = OM_uint32 (*)(OM_uint32*, gss_name_t*);
using gss_canonicalize_name_fn = OM_uint32 (*)(OM_uint32*, gss_name_t, gss_OID, gss_name_t*);
using gss_acquire_cred_fn = OM_uint32 (*)(OM_uint32*, gss_name_t, OM_uint32, gss_OID_set, gss_cred_usage_t,
                                          gss_cred_id_t*, gss_OID_set*, OM_uint32*);
using gss_acquire_cred_impersonate_name_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t, gss_name_t, OM_uint32,
                                                           gss_OID_set, gss_cred_usage_t, gss_cred_id_t*, gss_OID_set*,
                                                           OM_uint32*);
using gss_store_cred_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t, gss_cred_usage_t, gss_OID, OM_uint32, OM_uint32,
                                        gss_OID_set*, gss_cred_usage_t*);
using gss_import_cred_fn = OM_uint32 (*)(OM_uint32*, gss_buffer_t, gss_cred_id_t*);
using gss_export_cred_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t, gss_buffer_t);
using gss_release_cred_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t*);
using gss_inquire_cred_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t, gss_name_t*, OM_uint32*, gss_cred_usage_t*,
                                          gss_OID_set*);
using gss_compare_name_fn = OM_uint32 (*)(OM_uint32*, gss_name_t, gss_name_t, int*);
using gss_display_name_fn = OM_uint32 (*)(OM_uint32*, gss_name_t, gss_buffer_t, gss_OID*);
using gss_release_buffer_fn = OM_uint32 (*)(OM_uint32*, gss_buffer_t);
using gss_init_sec_context_fn = OM_uint32 (*)(OM_uint32*, gss_cred_id_t, gss_ctx_id_t*, gss_name_t, gss_OID, OM_uint32,
                                              OM_uint32, gss_channel_bindings_t, gss_buffer_t, gss_OID*, gss_buffer_t,
                                              OM_uint32*, OM_uint32*);
using gss_accept_sec_context_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t*, gss_cred_id_t, gss_buffer_t,
                                                gss_channel_bindings_t, gss_name_t*, gss_OID*, gss_buffer_t, OM_uint32*,
                                                OM_uint32*, gss_cred_id_t*);
using gss_delete_sec_context_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t*, gss_buffer_t);
using gss_inquire_context_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t, gss_name_t*, gss_name_t*, OM_uint32*, gss_OID*,
                                             OM_uint32*, int*, int*);
using gss_wrap_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t, int, gss_qop_t, gss_buffer_t, int*, gss_buffer_t);
using gss_unwrap_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t, gss_buffer_t, gss_buffer_t, int*, gss_qop_t*);
using gss_get_mic_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t, gss_qop_t, gss_buffer_t, gss_buffer_t);
using gss_verify_mic_fn = OM_uint32 (*)(OM_uint32*, gss_ctx_id_t, gss_buffer_t, gss_buffer_t, gss_qop_t*);
using gss_display_status_fn = OM_uint32 (*)(OM_uint32*, OM_uint32, int, gss_OID, OM_uint32*, gss_buffer_t);
}

// The bound entry points of one library, in binding order.
struct GssFunctionTable {
  gss_indicate_mechs_fn gss_indicate_mechs;
  gss_release_oid_fn gss_release_oid;
  gss_release_oid_set_fn gss_release_oid_set;
  gss_import_name_fn gss_import_name;
  gss_export_name_fn gss_export_name;
  gss_release_name_fn gss_release_name;
  // Produces a name bound to one mechanism, the form that gss_export_name requires. The result is
  // a new name with its own release.
  gss_canonicalize_name_fn gss_canonicalize_name;
  gss_acquire_cred_fn gss_acquire_cred;
  // Takes the service's credential first and then the user's name, and yields a credential for
  // that user.
  gss_acquire_cred_impersonate_name_fn gss_acquire_cred_impersonate_name;
  gss_store_cred_fn gss_store_cred;
  gss_import_cred_fn gss_import_cred;
  gss_export_cred_fn gss_export_cred;
  gss_release_cred_fn gss_release_cred;
  gss_inquire_cred_fn gss_inquire_cred;
  gss_compare_name_fn gss_compare_name;
  gss_display_name_fn gss_display_name;
  // Buffers filled by the library are returned through this entry, because their memory belongs to
  // the library's allocator and not to this layer's.
  gss_release_buffer_fn gss_release_buffer;
  // The context handle goes in and out: null on the first call, then the same handle again for as
  // long as GSS_S_CONTINUE_NEEDED is returned.
  gss_init_sec_context_fn gss_init_sec_context;
  // Counterpart of gss_init_sec_context with the same handle rule. Its last argument receives the
  // credential an initiator delegated.
  gss_accept_sec_context_fn gss_accept_sec_context;
  gss_delete_sec_context_fn gss_delete_sec_context;
  gss_inquire_context_fn gss_inquire_context;
  // The int argument asks for encryption and the int pointer reports whether it was applied; the
  // two can differ.
  gss_wrap_fn gss_wrap;
  gss_unwrap_fn gss_unwrap;
  // The token holds just the checksum, so the message travels separately and gss_verify_mic needs
  // both.
  gss_get_mic_fn gss_get_mic;
  gss_verify_mic_fn gss_verify_mic;
  // One status can have several messages. The OM_uint32 pointer carries the position: it starts at
  // 0, and the call is repeated until it is 0 again.
  gss_display_status_fn gss_display_status;
};

// Stand-ins for library extensions that are never bound: each sets the minor
// status to 0 and answers GSS_S_UNAVAILABLE.
namespace no_extension {
// Has the signature of gss_acquire_cred_impersonate_name_fn, so a caller going through the table
// gets an ordinary error status and needs no null check.
OM_uint32 gss_acquire_cred_impersonate_name(OM_uint32* minor, gss_cred_id_t, gss_name_t, OM_uint32, gss_OID_set,
                                            gss_cred_usage_t, gss_cred_id_t*, gss_OID_set*, OM_uint32*);
OM_uint32 gss_store_cred(OM_uint32* minor, gss_cred_id_t, gss_cred_usage_t, gss_OID, OM_uint32, OM_uint32, gss_OID_set*,
                         gss_cred_usage_t*);
OM_uint32 gss_import_cred(OM_uint32* minor, gss_buffer_t, gss_cred_id_t*);
OM_uint32 gss_export_cred(OM_uint32* minor, gss_cred_id_t, gss_buffer_t);
}  // namespace no_extension

}  // namespace GSS
}  // namespace Authentication
