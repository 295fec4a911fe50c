// The own SHA-256, HMAC-SHA-256 and PBKDF2 side by side with OpenSSL's EVP
// interface and PKCS5_PBKDF2_HMAC in the same run. Needs OpenSSL's libcrypto.
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> data(std::size_t n) {
  std::vector<unsigned char> v(n);
  // The bytes run 7, 138, 13 and so on. As 131 is odd, all 256 values appear before the pattern
  // repeats.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
  return v;
}

// An array rather than a pointer, so that sizeof gives 17 and sizeof minus 1 the 16 characters
// without the terminator.
char const kPassword[] = "a logon password";
unsigned char const kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int kIterations = 15000;

void Own_SHA256(benchmark::State& state) {
  auto const in = data(static_cast<std::size_t>(state.range(0)));
  Crypto::Primitive::SHA256 sha;
  unsigned char out[32];
  for (auto _ : state) {
    // The object is reused, so each pass has to start a new digest before feeding data.
    sha.initialize();
    sha.update(in.data(), in.size());
    sha.final(out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL_SHA256(benchmark::State& state) {
  auto const in = data(static_cast<std::size_t>(state.range(0)));
  // Fetching the algorithm once before the loop keeps the lookup by name out of the timing;
  // EVP_DigestInit_ex would otherwise repeat it for a digest not fetched beforehand.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[32];
  unsigned int outLength = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinal_ex(ctx, out, &outLength);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Own_HMAC_SHA256(benchmark::State& state) {
  auto const in = data(static_cast<std::size_t>(state.range(0)));
  Crypto::Primitive::HMACSHA256 hmac;
  unsigned char out[32];
  for (auto _ : state) {
    // The key is set in each pass, so the hashing of its two padded blocks counts, which weighs
    // most for 64-byte messages.
    hmac.initialize(kPassword, sizeof kPassword - 1);
    hmac.update(in.data(), in.size());
    hmac.final(out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL_HMAC_SHA256(benchmark::State& state) {
  auto const in = data(static_cast<std::size_t>(state.range(0)));
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A writable array, because the parameter constructor takes a non-const pointer.
  char digest[] = "SHA256";
  // Length 0 tells OpenSSL to measure the string itself. The end entry is required, as the list
  // carries no count.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  unsigned char out[32];
  size_t outLength = 0;
  for (auto _ : state) {
    // Passing the key again repeats the key setup, to match the other side; a null key would reuse
    // the earlier one.
    EVP_MAC_init(ctx, reinterpret_cast<unsigned char const*>(kPassword), sizeof kPassword - 1, params);
    EVP_MAC_update(ctx, in.data(), in.size());
    EVP_MAC_final(ctx, out, &outLength, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  // Context and algorithm are separate objects obtained by hand, so both have to be released.
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Own_PBKDF2_SHA256_15000(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    // 32 bytes are exactly one SHA-256 result, so a single chain of 15000 HMAC rounds is computed.
    // A longer output would need a further full chain for each started block of 32 bytes.
    Crypto::Primitive::Pbkdf2HmacSha256::derive(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, kIterations, out,
                                                sizeof out);
    benchmark::DoNotOptimize(out);
  }
}

void OpenSSL_PBKDF2_SHA256_15000(benchmark::State& state) {
  unsigned char out[32];
  for (auto _ : state) {
    // Same password, salt, rounds and output length as above, so both sides derive the same key.
    PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, kIterations, EVP_sha256(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(Own_SHA256)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(OpenSSL_SHA256)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(Own_HMAC_SHA256)->Arg(64)->Arg(1024);
BENCHMARK(OpenSSL_HMAC_SHA256)->Arg(64)->Arg(1024);
// One derivation is a long operation, so its time is shown in milliseconds and no byte rate is
// set.
BENCHMARK(Own_PBKDF2_SHA256_15000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_PBKDF2_SHA256_15000)->Unit(benchmark::kMillisecond);
