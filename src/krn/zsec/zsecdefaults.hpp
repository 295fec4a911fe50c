// The built-in key material of the store: the default block key, the
// default payload key and the checksum seed. They come from one build
// setting (QESA_SECURESTORE_KEY_MATERIAL, read only in zsecdefaults.cpp);
// builds that share the setting read each other's stores. A store without a
// key file of its own is therefore only obfuscated, never protected.
//
// Setting layout, 72 bytes as 144 hex digits: block module key (8), coded
// block key (8), payload module key (16), coded payload key (24), checksum
// seed (16). The coded keys are decrypted under their module keys at use.
#pragma once

namespace zsec::defaults {

// Each fills the caller's buffer; the caller wipes it after use.
void defaultBlockKey(unsigned char out[8]);
void defaultPayloadKey(unsigned char out[24]);
void checksumSeed(unsigned char out[16]);

// The setting as configured (144 upper- or lower-case hex digits).
const char* keyMaterialSetting();

}  // namespace zsec::defaults
