// Arbitrary text through every Base64 decoder, standard and URL-safe, and
// arbitrary bytes through the encoders. The first byte picks the output length
// handed to decodeInternal and whether decodeUrl terminates; the rest is the
// text. Outputs are exactly as large as the decoders are told, so the address
// sanitizer sees a write past them. Errors of the mion tree are answers; where
// a decoder succeeds, encoding its bytes and decoding again must give them back,
// and encoding any bytes must decode to those bytes.

#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "mio/base/impl/exception.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using Crypto::Primitive::Base64;

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

struct Sink {
  std::string text;
  void write(char const* p, long n) {
    check(n >= 0);
    text.append(p, static_cast<std::size_t>(n));
  }
};

template <class F>
bool attempt(F f) {
  try {
    f();
    return true;
  } catch (mion::exception const& e) {
    e.dump();
    return false;
  }
}

std::string decodeStandard(std::string const& text) {
  Sink sink;
  Base64::decode(text.data(), text.size(), sink);
  return sink.text;
}

std::string decodeUrl(std::string const& text, bool terminate) {
  Crypto::DynamicBuffer out;
  Base64::decodeUrl(text.data(), text.size(), out, terminate);
  if (terminate) {
    check(out.size_reserved() > out.size_used() && out.get()[out.size_used()] == 0);
  }
  return std::string(reinterpret_cast<char const*>(out.get()), out.size_used());
}

std::string encode(std::string const& bytes, bool url) {
  std::string out;
  Base64::encodeInternal(bytes.data(), bytes.size(), out, url);
  return out;
}

// '=' only as one or two last characters: the decoders' sizes agree there.
// (On "AB=C" they do not: calculateDecodedSize counts 2 bytes, decode gives 1.)
bool wellPadded(std::string const& text) {
  std::size_t const first = text.find('=');
  if (first == std::string::npos) {
    return true;
  }
  return first + 2 >= text.size() && text.find_first_not_of('=', first) == std::string::npos;
}

// Bytes that a decoder gave encode and decode back to themselves.
void roundTrip(std::string const& bytes) {
  if (bytes.empty()) {
    return;
  }
  std::string const standard = encode(bytes, false);
  check(standard.size() == (bytes.size() + 2) / 3 * 4);
  check(decodeStandard(standard) == bytes);
  std::string mime;
  Base64::decodeMime(standard.data(), standard.size(), mime);
  check(mime == bytes);
  Sink lines;
  Base64::encode(bytes.data(), bytes.size(), lines);
  check(lines.text == standard);
  std::string const url = encode(bytes, true);
  check(url.find('=') == std::string::npos);
  check(decodeUrl(url, false) == bytes);
  std::size_t const size = Base64::calculateDecodedSize(standard.data(), standard.size());
  check(size == bytes.size());
  std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
  Base64::decodeInternal(standard.data(), standard.size(), out.get(), size, false);
  check(std::memcmp(out.get(), bytes.data(), size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size < 1 || size > 8192) {
    return 0;
  }
  unsigned const param = data[0];
  std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);

  // Every decoder on the text; what one gives must survive a round trip.
  std::string standard;
  if (attempt([&] { standard = decodeStandard(text); })) {
    check(text.size() % 4 == 0 && standard.size() <= text.size() / 4 * 3);
    check(standard.size() + 3 > text.size() / 4 * 3);
    if (wellPadded(text)) {
      check(Base64::calculateDecodedSize(text.data(), text.size()) == standard.size());
    }
    roundTrip(standard);
  }
  std::string mime;
  if (attempt([&] { Base64::decodeMime(text.data(), text.size(), mime); })) {
    roundTrip(mime);
  }
  std::string url;
  if (attempt([&] { url = decodeUrl(text, (param & 0x80) != 0); })) {
    roundTrip(url);
  }
  for (bool urlAlphabet : {false, true}) {
    std::size_t exact = 0;
    if (attempt([&] { exact = Base64::calculateDecodedSize(text.data(), text.size()); })) {
      std::unique_ptr<unsigned char[]> out(new unsigned char[exact]);
      attempt([&] { Base64::decodeInternal(text.data(), text.size(), out.get(), exact, urlAlphabet); });
    }
    // Any length it is told: it writes that much or raises.
    long const room = static_cast<long>(text.size() / 4 * 3) + 3 - static_cast<long>(param & 0x07);
    std::size_t const told = room < 0 ? 0 : static_cast<std::size_t>(room);
    std::unique_ptr<unsigned char[]> out(new unsigned char[told]);
    attempt([&] { Base64::decodeInternal(text.data(), text.size(), out.get(), told, urlAlphabet); });
  }

  // The raw bytes through the encoders.
  roundTrip(text);
  return 0;
}
