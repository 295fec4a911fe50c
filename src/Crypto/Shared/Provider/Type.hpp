#pragma once

namespace Crypto {
namespace Provider {

enum Type : int { MSCRYPTO = 0, OPENSSL = 1, VARBENCRYPTO = 2, NONE = 3 };

// "mscrypto", "openssl", "varbencrypto", "<none>"; "<unknown>" for other values.
char const* Type_tostring(Type type);
// Case-insensitive; NONE for anything else. The text must not be null.
Type Type_fromstring(char const* text);

// 3 (DSS1) is SHA-1 for DSA keys: verifying accepts it, signing refuses it.
enum HashType : int { HASH_MD5 = 0, HASH_SHA1 = 1, HASH_SHA256 = 2, HASH_DSS1 = 3, HASH_SHA384 = 4, HASH_SHA512 = 5 };

enum KDFTYPE : int { KDF1_SHA1 = 0, KDF2_SHA256 = 1 };

enum RsaKeyEncodeFormat : int { RSA_KEY_FORMAT_1 = 1, RSA_KEY_FORMAT_2 = 2, RSA_KEY_FORMAT_3 = 3 };

}  // namespace Provider
}  // namespace Crypto
