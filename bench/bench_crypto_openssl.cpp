// AES-256-CBC through the OpenSSL back-end (loaded by name, driven through the
// provider interface) side by side with the same cipher called directly
// through a linked libcrypto; the ratio is the back-end's own cost.
#include "Crypto/Shared/Provider/Provider.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// AES-256 takes a 32-byte key and CBC a 16-byte IV. Both benchmarks use the same values, so they
// do the same cipher work.
unsigned char const kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
unsigned char const kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

void Backend_AES256CBC(benchmark::State& state) {
  Crypto::Provider::Provider* provider = Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL);
  // Without a usable back-end the run is reported as skipped, and provider is not touched when
  // null.
  if (provider == nullptr || !provider->initialize()) {
    state.SkipWithError("OpenSSL back-end not available");
    return;
  }
  std::vector<unsigned char> in(static_cast<std::size_t>(state.range(0)), 0x5a);
  // CBC padding adds 1 to 16 bytes, so 64 bytes of input become 80; 32 spare bytes are enough.
  std::vector<unsigned char> out(in.size() + 32);
  void* ctx = nullptr;
  provider->initCipher(ctx);
  provider->encryptInit(ctx, "aes-256-cbc", kKey, kIv, true);
  for (auto _ : state) {
    // Starting again from key and IV makes each pass a message of its own, and the key setup is
    // timed on both sides.
    provider->encryptReInit(ctx, kKey, kIv);
    // Set afresh from the buffer size in each pass, so nothing the call does to it carries over.
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    provider->encryptAll(ctx, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), length);
    benchmark::DoNotOptimize(out.data());
  }
  provider->cleanupCipher(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void OpenSSL_AES256CBC(benchmark::State& state) {
  std::vector<unsigned char> in(static_cast<std::size_t>(state.range(0)), 0x5a);
  std::vector<unsigned char> out(in.size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, kIv);
  for (auto _ : state) {
    // A null cipher keeps the one chosen before the loop and just resets key and IV.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, kKey, kIv);
    int n = 0;
    int f = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    // The last block goes behind the n bytes already written; for 64 bytes n is 64 and f is 16.
    EVP_EncryptFinal_ex(ctx, out.data() + n, &f);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(Backend_AES256CBC)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(OpenSSL_AES256CBC)->Arg(64)->Arg(1024)->Arg(16384);

BENCHMARK_MAIN();
