/*
 * Wraps the VarbenCrypto library's certificates, names and keys behind the provider-neutral X509
 * interfaces. Certificate is the starting point: create turns a raw library handle into a
 * CertificateHandle, and principals and the public key are obtained from it. Several text getters
 * are just getAttribute with a fixed attribute name. Principal and PublicKey hold a
 * CertificateHandle next to their raw library pointers. The three classes keep the library object
 * by reference, so it must outlive them.
 */
#pragma once

#include "Crypto/Shared/X509/Certificate.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

// A certificate of the maker's library; owns the library's handle (null after
// yieldOwnerShip, when every getter answers empty).
class Certificate : public X509::Certificate {
 public:
  Certificate(ZyrCertificate* handle, Provider::VarbenCryptoLib& lib, mion::allocator& allocator);
  ~Certificate() override;

  // Takes over the handle; it is freed when the object cannot be made.
  static CertificateHandle create(ZyrCertificate* handle, Provider::VarbenCryptoLib& lib, mion::allocator& allocator);

  Provider::Type getType() const override { return Provider::VARBENCRYPTO; }
  void getAttribute(mion::basic_string<char>& value, char const* name) const override;
  void getHexAttribute(Crypto::Buffer& value, char const* name) const override;
  mion::smartptr_handle<X509::Principal> getSubject() const override;
  mion::smartptr_handle<X509::Principal> getIssuer() const override;
  mion::smartptr_handle<X509::PublicKey> getPublicKey() const override;
  void getSerialNo(mion::basic_string<char>& serial) const override { getAttribute(serial, "SERIALNO"); }
  void getValidity(mion::basic_string<char>& text) const override { getAttribute(text, "VALIDITY"); }
  std::int64_t getValidFrom() const override;
  std::int64_t getValidTo() const override;
  bool isValidNow() const override;
  void getAlgorithm(mion::basic_string<char>& algorithm) const override { getAttribute(algorithm, "ALGID"); }
  void getFingerprint(mion::basic_string<char>& fingerprint) const override {
    getAttribute(fingerprint, "FINGERPRINT");
  }
  void getDNSNames(StringList& names) const override;
  void getASN1Encoded(Crypto::Buffer& der) const override;
  void getB64Encoded(mion::basic_string<char>& text) const override;
  void getPEMEncoded(mion::basic_string<char>& text) const override;
  // The pointer is only lent: this object still owns it, so a caller must not free it. It has to
  // be cast back to ZyrCertificate*, as the chain lookup in the store does.
  void* getHandle() const override { return m_Handle; }
  void* yieldOwnerShip() override;

 private:
  std::int64_t validityTime(char const* name, char const* failure) const;
  mion::smartptr_handle<X509::Principal> principal(bool subject) const;

  ZyrCertificate* m_Handle;
  Provider::VarbenCryptoLib& m_Lib;
};

// A distinguished name as the library's list of entries; keeps its certificate alive.
class Principal : public X509::Principal {
 public:
  Principal(Provider::VarbenCryptoLib& lib, void* entries, void const* dname, CertificateHandle certificate,
            mion::allocator& allocator);
  ~Principal() override;

  Provider::Type getType() const override { return Provider::VARBENCRYPTO; }
  void getName(mion::basic_string<char>& name) const override;
  void getName_Latin1(mion::basic_string<char>& name) const override;
  mion::smart_ptr<mion::basic_string<char>> getCommonName(mion::allocator& allocator) const override;
  // Gives the entry list, not a ZyrCertificate*, so a cast that suits Certificate::getHandle is
  // wrong here.
  void* getHandle() const override { return m_Entries; }
  // The argument may belong to another provider, so its handle can be read as an entry list only
  // once getType matches.
  bool operator==(X509::Principal const& other) const override;
  void const* getDName() const { return m_DName; }

 private:
  Provider::VarbenCryptoLib& m_Lib;
  void* m_Entries;
  void const* m_DName;
  CertificateHandle m_Certificate;
};

// The key of a certificate; verifies signatures over collected data.
class PublicKey : public X509::PublicKey {
 public:
  PublicKey(CertificateHandle certificate, ZyrCertificate* handle, Provider::VarbenCryptoLib& lib,
            mion::allocator& allocator);

  int getCryptoType() const override;
  int getSize() const override;
  void verifyInit(void*& context, Provider::HashType hash) override;
  void verifyUpdate(void*& context, void const* data, std::size_t length) override;
  // Takes the context by value and so cannot reset the caller's pointer; verifyFree takes it by
  // reference and can.
  bool verifyFinal(void* context, unsigned char const* signature, unsigned int length) override;
  void verifyFree(void*& context) override;
  void getAttribute(mion::basic_string<char>& value, char const* name) const;

  // The key-length text as an unsigned decimal number (largest value on overflow).
  static std::uint64_t parseKeyLength(char const* text);

 private:
  // Held beside the raw m_Handle, which this class does not free, having no destructor of its own.
  CertificateHandle m_Certificate;
  ZyrCertificate* m_Handle;
  Provider::VarbenCryptoLib& m_Lib;
};

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
