#pragma once

#include <cstddef>
#include <cstdint>

#include "Crypto/Shared/Provider/Type.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
class Buffer;

namespace CryptoUtil {

// True exactly when both ranges have the same length and the same bytes. Always
// examines bLength byte pairs, so the time depends on bLength only and never on
// where the bytes differ.
bool safe_memcmp(void const* a, std::size_t aLength, void const* b, std::size_t bLength);

// True when the first n characters of both texts match (texts that end early
// match only where both end at the same place); false for a null text. The time
// depends on n only.
bool safe_strncmp(char const* a, char const* b, std::size_t n);

// Lower-case hex SHA-256 of the text's characters.
void computeHash(mion::basic_string<char> const& text, mion::basic_string<char>& out);
// The digest of data's used bytes by the configured provider; without a usable
// provider a mion::runtime_error "Cannot initialize crypto provider".
void computeHash(Crypto::Buffer const& data, Crypto::Buffer& out, Provider::HashType type);

// Overwrites memory with zeros in a way the compiler cannot drop as a dead store.
void secureZero(void* data, std::size_t length);

// A store name as it may be traced: PEM text (it may carry a private key)
// becomes "***"; a file name stays; null becomes "".
char const* storeNameForTrace(char const* name);

// A certificate validity time to microseconds since the epoch: YYMMDDhhmmZ,
// YYMMDDhhmmssZ, YYMMDDhhmm+-hhmm, YYMMDDhhmmss+-hhmm, YYYYMMDDhhmmssZ or
// YYYYMMDDhhmmss+-hhmm. Two-digit years below 50 are 20YY, from 70 19YY, 50 to 69
// and four-digit years before 1970 are refused; a refusal is a
// CertificateDefinitionInvalidException naming the text.
std::int64_t convertGeneralizedTime(mion::basic_string<char> const& time);

// YYMMDDhhmm... to "YYYY-MM-DD hh:mm" (same century rule and refusal as above).
void convertYYMMDDhhmm(mion::basic_string<char> const& in, mion::basic_string<char>& out);
// YYYYMMDDhhmmss... to "YYYY-MM-DD hh:mm:ss"; years before 1970 are refused.
void convertYYYYMMDDhhmmss(mion::basic_string<char> const& in, mion::basic_string<char>& out);
// The local time text `base` ("YYYY-MM-DD hh:mm:ss") moved to UTC by the zone
// offset (sign, hhmm) at signPosition of `time`, in microseconds since 1970.
std::uint64_t calculateDelta(mion::basic_string<char>& base, int signPosition, mion::basic_string<char> const& time);

// Drops CR, LF and blanks ahead of the first "-----BEGIN".
void trimCertificatePEM(mion::basic_string<char>& text);
// `out` becomes text from `start` through the first endMarker after it; left as
// it is when start is npos or the marker is missing.
void extractPrivateKeyFromPEM(mion::basic_string<char> const& text, std::size_t start, mion::basic_string<char>& out,
                              char const* endMarker);
// Where the private key starts: the first RSA, else PKCS #8, else DSA, else
// encrypted PKCS #8 marker; npos when there is none.
std::size_t findPrivateKey(mion::basic_string<char> const& text);

using PEMBlocks = mion::vector<mion::basic_string<char>>;

// The certificate blocks of a PEM text, in order, each with its marker lines.
void parseCertificates(char const* text, PEMBlocks& certificates);
// The certificate blocks and the private-key block of an own-certificate PEM
// text (kinds tried as in findPrivateKey). Returns 0 for an RSA or PKCS #8 key, 1
// for DSA, 2 for encrypted PKCS #8; without a key MissingPrivateKeyException
// "No private key given in own certificate", certificates untouched.
int parseOwnCertificatePEM(char const* text, PEMBlocks& certificates, mion::basic_string<char>& key);
int parseOwnCertificatePEM(char const* text, PEMBlocks& certificates);
// Re-wraps the Base64 body of one PEM block at 64 characters per line.
void formatPEMString(mion::basic_string<char>& text);
// The DER bytes of one PEM certificate (plain or TRUSTED markers) in `out`; text
// without the markers or with a bad Base64 body throws
// CertificateDefinitionInvalidException "Invalid certificate format: $in$".
void normalizeCertificateFormat(char const* text, std::size_t length, Crypto::Buffer& out);
void normalizeCertificateFormat(mion::basic_string<char> const& text, Crypto::Buffer& out);

}  // namespace CryptoUtil
}  // namespace Crypto
