/*
 * Holds a principal name as text plus name-type bytes, and turns text or a credential into a
 * library name through the provider's GSS function table. The base class owns the two byte
 * buffers, which its setters replace and its destructor frees; the derived class adds the library
 * handle and gives it back through the same table. Both derived constructors report a failed
 * library call through the Error argument, so the object exists even then, and callers have to
 * look at the error before using the name.
 */
#include "Authentication/Shared/GSS/Name.hpp"

#include <cstring>
#include <new>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Oid.hpp"
#include "Authentication/Shared/GSS/Provider.hpp"
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"

namespace Authentication {
namespace GSS {

namespace {
// A copy of the bytes, with one zero byte after them when asked; null when it failed.
void* copyBytes(void const* data, std::size_t length, bool terminate) {
  mion::allocator& allocator = getAllocator();
  // The no-throw allocation turns lack of memory into a null return, which the setters pass on as
  // false. The extra zero byte is not part of the length they store.
  auto* bytes = static_cast<unsigned char*>(allocator.allocateNoThrow(length + (terminate ? 1 : 0)));
  if (bytes == nullptr) return nullptr;
  std::memcpy(bytes, data, length);
  if (terminate) bytes[length] = 0;
  return bytes;
}
}  // namespace

// All-zero members mean "nothing owned". The setters and destructors test these pointers before
// freeing, so every constructor has to start from this state.
Name::Name() : m_Handle(nullptr), m_NameBuffer{0, nullptr}, m_NameTypeOid{0, nullptr} {}

Name::Name(void const* text, unsigned long length) : Name() {
  if (text != nullptr) setText(text, length, true);
}

Name::Name(Name const& other) : Name() {
  Diagnose::TraceEntryExit scope;
  if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::Interface) {
    scope.start(TRACE_AUTHENTICATION, Diagnose::Interface,
                "Authentication::GSS::Name::Name(const Authentication::GSS::Name &)", __FILE__, __LINE__);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface, "Arg this = " << static_cast<void const*>(this));
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface,
               "Arg name.m_NameBuffer.length = " << static_cast<unsigned long>(other.m_NameBuffer.length));
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Interface,
               "Arg name.m_NameTypeOid.length = " << static_cast<unsigned long>(other.m_NameTypeOid.length));
  }
  if (other.m_NameBuffer.length == 0 && other.m_NameTypeOid.length == 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "return: empty length");
    return;
  }
  // Text and type are copied independently: if one allocation fails, that part stays empty and the
  // other is still copied. The failure shows only in the trace.
  if (other.m_NameBuffer.length != 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "creating NameBuffer");
    // Copies without the extra zero byte, even if the source has one. Code that reads m_NameBuffer
    // therefore has to go by its length and not look for a terminator.
    if (setText(other.m_NameBuffer.value, other.m_NameBuffer.length, false))
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "created NameBuffer");
    else
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "created empty NameBuffer");
  }
  if (other.m_NameTypeOid.length != 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "creating m_NameTypeOid");
    if (setNameType(other.m_NameTypeOid.elements, other.m_NameTypeOid.length, false))
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "created m_NameTypeOid");
    else
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "created empty m_NameTypeOid");
  }
}

// Frees only the two buffers. For a library name the derived destructor has already run at this
// point and dealt with m_Handle.
Name::~Name() {
  mion::allocator& allocator = getAllocator();
  if (m_NameBuffer.value != nullptr) allocator.deallocate(m_NameBuffer.value);
  if (m_NameTypeOid.elements != nullptr) allocator.deallocate(m_NameTypeOid.elements);
}

// Replaces the text. The old buffer is freed before the new bytes are copied, so text must not
// point into this name's own buffer.
bool Name::setText(void const* text, std::size_t length, bool terminate) {
  if (m_NameBuffer.value != nullptr) getAllocator().deallocate(m_NameBuffer.value);
  m_NameBuffer.value = copyBytes(text, length, terminate);
  // A failed copy stores length 0 with the null pointer, so the pair stays consistent and the name
  // reads as empty; the previous text is gone by then.
  m_NameBuffer.length = m_NameBuffer.value != nullptr ? length : 0;
  return m_NameBuffer.value != nullptr;
}

// Same contract as setText, for the name type: bytes must not point into the current
// m_NameTypeOid, and a failure leaves the type empty.
bool Name::setNameType(void const* bytes, OM_uint32 length, bool terminate) {
  if (m_NameTypeOid.elements != nullptr) getAllocator().deallocate(m_NameTypeOid.elements);
  m_NameTypeOid.elements = copyBytes(bytes, length, terminate);
  m_NameTypeOid.length = m_NameTypeOid.elements != nullptr ? length : 0;
  return m_NameTypeOid.elements != nullptr;
}

void Name::toString(mion::basic_string<char>& out) {
  if (m_NameBuffer.length == 0)
    out.clear();
  else
    out.assign(static_cast<char const*>(m_NameBuffer.value), m_NameBuffer.length);
}

// The new Oid copies the type bytes, so it stays valid after this name is destroyed. A caller gets
// null for a name without a type.
void Name::getNameType(mion::smart_ptr<Oid>& out) {
  out.reset();
  if (m_NameTypeOid.length == 0) return;
  mion::allocator& allocator = getAllocator();
  new (mion::smartptr_mem_ref(out), allocator) Oid(&m_NameTypeOid, allocator);
}

NameGSSAPI::NameGSSAPI(char const* text, Oid const& nameType, Oid const& mechanism, Error& error) {
  // Null or empty text is refused here with GSS_S_BAD_NAME, before the provider is asked for.
  if (text == nullptr || *text == '\0') {
    error.assign(&mechanism, GSS_S_BAD_NAME, 0);
    return;
  }
  // The local smart pointer holds the provider for as long as its function table is in use below.
  mion::smart_ptr<Provider> const provider = Manager::getInstance().getProvider();
  GssFunctionTable const* gss = provider ? provider->getFunctions() : nullptr;
  if (gss == nullptr) {
    error.assign(&mechanism, GSS_S_FAILURE, 0);
    return;
  }
  // Has to come before the import, because gss_import_name reads the text from m_NameBuffer.
  setText(text, std::strlen(text), false);
  Oid type(nameType);
  OM_uint32 minor = 0;
  OM_uint32 const major = gss->gss_import_name(&minor, &m_NameBuffer, type.getDesc(), &m_Handle);
  if (major != GSS_S_COMPLETE) {
    error.assign(&mechanism, major, minor);
    return;
  }
  if (TRACE_AUTHENTICATION.isActive(Diagnose::Debug)) {
    mion::allocator& allocator = getAllocator();
    mion::basic_string<char> desc(allocator);
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Imported name:" << text
                                << " with type desc:" << ProviderGSSAPI::printOIDDesc(type.getDesc(), desc, allocator));
  }
  // The type is stored only after a successful import. After a failed one the name keeps its text
  // but has no type and no usable handle.
  setNameType(type.bytes(), type.length(), false);
  error.assign(&mechanism, 0, 0);
}

NameGSSAPI::NameGSSAPI(gss_cred_id_struct* credential, Error& error) {
  mion::smart_ptr<Provider> const provider = Manager::getInstance().getProvider();
  GssFunctionTable const* gss = provider ? provider->getFunctions() : nullptr;
  if (gss == nullptr) return;
  OM_uint32 minor = 0;
  OM_uint32 lifetime = 0;
  gss_cred_usage_t usage = 0;
  gss_OID_set mechanisms = nullptr;
  // On success the library hands over both the name and the mechanism set, and both must be
  // released. The name goes straight into m_Handle for the destructor; lifetime and usage are
  // requested but not used.
  OM_uint32 major = gss->gss_inquire_cred(&minor, credential, &m_Handle, &lifetime, &usage, &mechanisms);
  if (major != GSS_S_COMPLETE) {
    error.assign(nullptr, major, minor);
    // The library may hand out the name with a status such as "expired".
    if (m_Handle != nullptr) (void)gss->gss_release_name(&minor, &m_Handle);
    m_Handle = nullptr;
    return;
  }
  // The mechanism set is not needed, so it is released before the next call that can return early.
  // If this fails, the name handle stays in m_Handle and the destructor releases it.
  major = gss->gss_release_oid_set(&minor, &mechanisms);
  if (major != GSS_S_COMPLETE) {
    error.assign(nullptr, major, minor);
    return;
  }
  gss_buffer_desc buffer{0, nullptr};
  gss_OID type = nullptr;
  major = gss->gss_display_name(&minor, m_Handle, &buffer, &type);
  if (major != GSS_S_COMPLETE) {
    error.assign(nullptr, major, minor);
    return;
  }
  // The type belongs to the library and is not released here, so its bytes are copied. It may be
  // null, and the name then has no type.
  if (type != nullptr) setNameType(type->elements, type->length, true);
  setText(buffer.value, buffer.length, true);
  // The text was copied just above because this call frees the library's buffer. A failure here is
  // reported although text and type are already set.
  major = gss->gss_release_buffer(&minor, &buffer);
  if (major != GSS_S_COMPLETE) error.assign(nullptr, major, minor);
}

NameGSSAPI::~NameGSSAPI() {
  // Without a handle there is nothing to release, and returning early also avoids creating the
  // Manager just for the destruction of a failed name.
  if (m_Handle == nullptr) return;
  mion::smart_ptr<Provider> const provider = Manager::getInstance().getProvider();
  if (GssFunctionTable const* gss = provider ? provider->getFunctions() : nullptr) {
    OM_uint32 minor = 0;
    gss->gss_release_name(&minor, &m_Handle);
  }
}

}  // namespace GSS
}  // namespace Authentication
