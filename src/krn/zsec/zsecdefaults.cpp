/*
 * Turns a hex build setting into bytes at compile time and hands out three pieces of it on
 * request. The checksum seed is a plain copy; the two keys are copied in coded form into the
 * caller's buffer and decrypted there by the DES routines, so no decoded key stays in static
 * storage. Calls run both ways between the two modules, since the default coders of the DES code
 * fetch their block key here.
 */
#include "krn/zsec/zsecdefaults.hpp"

#include <array>
#include <cstring>

#include "krn/zsec/zsecdes.hpp"

#ifndef QESA_SECURESTORE_KEY_MATERIAL
#error "QESA_SECURESTORE_KEY_MATERIAL must be set by the build"
#endif

namespace {

constexpr const char kSetting[] = QESA_SECURESTORE_KEY_MATERIAL;
constexpr std::size_t kBytes = 72;
static_assert(sizeof kSetting - 1 == 2 * kBytes, "the store key material setting needs 144 hex digits");

constexpr int hexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : -1;
}

constexpr bool allHex() {
  for (std::size_t i = 0; i < 2 * kBytes; ++i) {
    if (hexValue(kSetting[i]) < 0) return false;
  }
  return true;
}
// parse() does not test for the -1 that hexValue gives for other characters, so this check keeps a
// bad digit from becoming a wrong byte.
static_assert(allHex(), "the store key material setting takes hex digits only");

constexpr std::array<unsigned char, kBytes> parse() {
  std::array<unsigned char, kBytes> a{};
  for (std::size_t i = 0; i < kBytes; ++i) {
    a[i] = static_cast<unsigned char>(hexValue(kSetting[2 * i]) * 16 + hexValue(kSetting[2 * i + 1]));
  }
  return a;
}

constexpr std::array<unsigned char, kBytes> kMaterial = parse();
constexpr std::size_t kBlockModuleKey = 0;
constexpr std::size_t kCodedBlockKey = 8;
constexpr std::size_t kPayloadModuleKey = 16;
constexpr std::size_t kCodedPayloadKey = 32;
constexpr std::size_t kChecksumSeed = 56;

}  // namespace

namespace zsec::defaults {

void defaultBlockKey(unsigned char out[8]) {
  std::memcpy(out, kMaterial.data() + kCodedBlockKey, 8);
  zsecdbv1__decode_block_v1(kMaterial.data() + kBlockModuleKey, 8, out, 8);
}

void defaultPayloadKey(unsigned char out[24]) {
  std::memcpy(out, kMaterial.data() + kCodedPayloadKey, 24);
  // The 16 key bytes give K1 and K2. The 24 coded bytes are three chained blocks, so they have to
  // be decrypted in one call.
  zsectd__t_decryptoC(kMaterial.data() + kPayloadModuleKey, 16, out, 24);
}

void checksumSeed(unsigned char out[16]) { std::memcpy(out, kMaterial.data() + kChecksumSeed, 16); }

const char* keyMaterialSetting() { return kSetting; }

}  // namespace zsec::defaults
