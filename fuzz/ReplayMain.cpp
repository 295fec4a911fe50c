// Runs a fuzz target without libFuzzer: every file of the given corpus directories, then a
// fixed number of deterministic mutations of each (bit flips, cuts, repeats, inserted bytes).
// The sanitizer build runs this as a test, so the seeds and their near neighbours are checked
// on every run without a second, clang-only build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// xorshift64*: the same sequence on every run and machine.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(next() % bound); }
};

Bytes mutate(const Bytes& seed, Random& random) {
  Bytes out = seed;
  const unsigned steps = 1 + static_cast<unsigned>(random.below(4));
  for (unsigned step = 0; step < steps; ++step) {
    switch (random.below(5)) {
      case 0:  // flip one bit
        if (!out.empty()) {
          out[random.below(out.size())] ^= static_cast<uint8_t>(1u << random.below(8));
        }
        break;
      case 1:  // cut the tail
        out.resize(random.below(out.size() + 1));
        break;
      case 2:  // an interesting byte somewhere
      {
        static const uint8_t interesting[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
        if (!out.empty()) {
          out[random.below(out.size())] = interesting[random.below(sizeof interesting)];
        }
        break;
      }
      case 3:  // insert a random byte
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.below(out.size() + 1)),
                   static_cast<uint8_t>(random.next()));
        break;
      default:  // repeat a chunk
        if (!out.empty() && out.size() < 65536) {
          const size_t from = random.below(out.size());
          const size_t length = 1 + random.below(out.size() - from);
          const Bytes chunk(out.begin() + static_cast<std::ptrdiff_t>(from),
                            out.begin() + static_cast<std::ptrdiff_t>(from + length));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.below(out.size() + 1)), chunk.begin(),
                     chunk.end());
        }
        break;
    }
  }
  return out;
}

void run(const Bytes& input) {
  // A copy of exactly the input's size, so a read past its end is caught.
  std::vector<uint8_t> exact(input);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      std::ifstream file(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (error) {
      std::fprintf(stderr, "cannot read corpus %s: %s\n", argv[i], error.message().c_str());
      return 2;
    }
  }
  seeds.emplace_back();  // the empty input

  const char* budgetText = std::getenv("QESA_FUZZ_REPLAY_RUNS");
  const size_t budget = budgetText != nullptr ? std::strtoul(budgetText, nullptr, 10) : 20000;
  const size_t perSeed = std::max<size_t>(16, budget / seeds.size());

  Random random{0x9e3779b97f4a7c15ULL};
  size_t runs = 0;
  for (const Bytes& seed : seeds) {
    run(seed);
    ++runs;
    for (size_t i = 0; i < perSeed; ++i) {
      run(mutate(seed, random));
      ++runs;
    }
  }
  std::printf("%zu seeds, %zu runs\n", seeds.size() - 1, runs);
  return 0;
}
