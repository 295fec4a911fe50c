/*
 * Names the error definitions of the crypto layer, one macro call each, with Crypto as the first
 * argument throughout. No numbers appear here; the numbers that the exception classes carry stand
 * in Exception::ErrorCode, under similar names, so a change to one list does not carry over to the
 * other.
 */
#pragma once

#include "mio/base/impl/error_code.hpp"

// Numbered error definitions of the crypto layer; $ErrorText$ is filled by the raiser.
MION_DECLARE_ERROR(Crypto, ErrorSSLConfiguration);
MION_DECLARE_ERROR(Crypto, ErrorOpenSSLNotAvailable);
MION_DECLARE_ERROR(Crypto, ErrorOpenSSLNotAvailableGeneric);
MION_DECLARE_ERROR(Crypto, ErrorMSCryptoAPINotAvailable);
MION_DECLARE_ERROR(Crypto, ErrorZYRCryptoLibNotAvailable);
MION_DECLARE_ERROR(Crypto, ErrorX509StoreNameUnknown);
MION_DECLARE_ERROR(Crypto, ErrorX509CreateStore);
MION_DECLARE_ERROR(Crypto, ErrorX509ImportStore);
MION_DECLARE_ERROR(Crypto, ErrorSSLCreateFilter);
MION_DECLARE_ERROR(Crypto, ErrorSSLCreateContext);
MION_DECLARE_ERROR(Crypto, ErrorSSLCreateContextGeneric);
MION_DECLARE_ERROR(Crypto, ErrorSSLCreateEngine);
MION_DECLARE_ERROR(Crypto, ErrorSSLHandshake);
MION_DECLARE_ERROR(Crypto, ErrorSSLHandshakeGeneric);
MION_DECLARE_ERROR(Crypto, ErrorSSLCertificateValidation);
MION_DECLARE_ERROR(Crypto, ErrorEncryptionFailed);
MION_DECLARE_ERROR(Crypto, ErrorDecryptionFailed);
MION_DECLARE_ERROR(Crypto, ErrorOnlyValidForVKST);
