#pragma once

// A principal name: its text and name type, and for a name of the library
// (NameGSSAPI) also the library's name handle.

#include "Authentication/Shared/GSS/GssApi.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Authentication {
namespace GSS {

class Error;
class Oid;

class Name {
 public:
  Name();
  // The text is kept with one zero byte after it.
  Name(void const* text, unsigned long length);
  // Text and type only: a copy never takes over the library handle.
  Name(Name const& other);
  Name& operator=(Name const&) = delete;
  virtual ~Name();

  virtual void toString(mion::basic_string<char>& out);
  // Null, then a new OID of the name type when the name has one.
  virtual void getNameType(mion::smart_ptr<Oid>& out);

  gss_name_t getHandle() const { return m_Handle; }
  gss_OID_desc const& getNameTypeDesc() const { return m_NameTypeOid; }
  std::size_t length() const { return m_NameBuffer.length; }

 protected:
  // Owned copies on the authentication allocator; false when it failed.
  bool setText(void const* text, std::size_t length, bool terminate);
  bool setNameType(void const* bytes, OM_uint32 length, bool terminate);

  gss_name_t m_Handle;
  gss_buffer_desc m_NameBuffer;
  gss_OID_desc m_NameTypeOid;
};

class NameGSSAPI : public Name {
 public:
  // Imports the text as a library name of the type.
  NameGSSAPI(char const* text, Oid const& nameType, Oid const& mechanism, Error& error);
  // The name of a library credential.
  NameGSSAPI(gss_cred_id_struct* credential, Error& error);
  ~NameGSSAPI() override;
};

}  // namespace GSS
}  // namespace Authentication
