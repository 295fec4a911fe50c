#pragma once

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
class Buffer;

namespace CryptoUtil {

// True exactly when both ranges have the same length and the same bytes. Always
// examines bLength byte pairs, so the time depends on bLength only and never on
// where the bytes differ.
bool safe_memcmp(void const* a, std::size_t aLength, void const* b, std::size_t bLength);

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

using PEMBlocks = mion::vector<mion::basic_string<char>>;

// The certificate blocks of a PEM text, in order, each with its marker lines.
void parseCertificates(char const* text, PEMBlocks& certificates);
// The certificate blocks and the (first) private-key block of an own-certificate
// PEM text; a text without a private key throws MissingPrivateKeyException
// "No private key given in own certificate".
void parseOwnCertificatePEM(char const* text, PEMBlocks& certificates, mion::basic_string<char>& key);
// Re-wraps the Base64 body of one PEM block at 64 characters per line.
void formatPEMString(mion::basic_string<char>& text);
// The DER bytes of one PEM certificate (plain or TRUSTED markers) in `out`; text
// without the markers or with a bad Base64 body throws
// CertificateDefinitionInvalidException "Invalid certificate format: $in$".
void normalizeCertificateFormat(char const* text, std::size_t length, Crypto::Buffer& out);
void normalizeCertificateFormat(mion::basic_string<char> const& text, Crypto::Buffer& out);

}  // namespace CryptoUtil
}  // namespace Crypto
