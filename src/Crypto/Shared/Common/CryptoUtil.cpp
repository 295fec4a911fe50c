#include "Crypto/Shared/Common/CryptoUtil.hpp"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "BasisClient/System/Timer.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace CryptoUtil {

__attribute__((noinline)) bool safe_memcmp(void const* a, std::size_t aLength, void const* b, std::size_t bLength) {
  // With a shorter first operand, compare b with itself: the length difference
  // already decides the answer and we must not read past a.
  unsigned char const* left = static_cast<unsigned char const*>(aLength < bLength ? b : a);
  unsigned char const* right = static_cast<unsigned char const*>(b);
  unsigned int diff = (aLength != bLength) ? 1u : 0u;
  for (std::size_t i = 0; i < bLength; ++i) {
    diff |= static_cast<unsigned int>(left[i] ^ right[i]);
    // Keep the compiler from turning the loop into an early-exit comparison.
    __asm__ volatile("" : "+r"(diff));
  }
  return diff == 0;
}

__attribute__((noinline)) bool safe_strncmp(char const* a, char const* b, std::size_t n) {
  if (a == nullptr || b == nullptr) return false;
  // A text that ends stays on its NUL, so no byte past it is read and the loop
  // always runs n times.
  std::size_t i = 0;
  std::size_t j = 0;
  unsigned int diff = 0;
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char const x = static_cast<unsigned char>(a[i]);
    unsigned char const y = static_cast<unsigned char>(b[j]);
    diff |= static_cast<unsigned int>(x ^ y);
    __asm__ volatile("" : "+r"(diff));
    i += (x != 0);
    j += (y != 0);
  }
  return diff == 0;
}

void computeHash(mion::basic_string<char> const& text, mion::basic_string<char>& out) {
  Primitive::SHA256 sha;
  sha.initialize();
  sha.update(text.data(), text.size());
  FixedSizeBuffer<32, false> digest;
  sha.final(digest.get_nc(), Primitive::SHA256::DIGEST_LENGTH);
  digest.size_used(Primitive::SHA256::DIGEST_LENGTH);
  Primitive::SHA256::getChecksumHex(digest, out, out.get_allocator());
}

void computeHash(Crypto::Buffer const& data, Crypto::Buffer& out, Provider::HashType type) {
  Provider::Provider* provider = Provider::Provider::getInstance();
  if (provider == nullptr || !provider->initialize()) {
    mion::runtime_error e(__FILE__, __LINE__, "Cannot initialize crypto provider");
    mion::tThrow(e);
  }
  void* context = nullptr;
  provider->initHash(context, type);
  try {
    provider->updateHash(context, data.get(), data.size_used());
    std::size_t const length = provider->getHashLength(context);
    out._resize(length, false, true);
    provider->finalHash(context, out.get_nc(), length);
    out.size_used(length);
  } catch (...) {
    provider->freeHash(context);
    throw;
  }
  provider->freeHash(context);
}

void secureZero(void* data, std::size_t length) {
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

namespace {

[[noreturn]] void invalidTime(char const* text, char const* argument, mion::basic_string<char> const& time) {
  CertificateDefinitionInvalidException e(text, __FILE__, __LINE__);
  e << mion::msgarg_text(argument, time.c_str());
  mion::tThrow(e);
}

[[noreturn]] void invalidTime(mion::basic_string<char> const& time) {
  invalidTime("Invalid time value from certificate: $time$", "time", time);
}

[[noreturn]] void invalidValidity(mion::basic_string<char> const& time) {
  invalidTime("Invalid time value from certificate validity: $time$", "time", time);
}

bool readDigits(char const* text, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Microseconds since 1970 of a UTC date and time given as digits.
std::int64_t utcTime(char const* rest, int year, bool withSeconds, mion::basic_string<char> const& time) {
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(rest, 2, month) || !readDigits(rest + 2, 2, day) || !readDigits(rest + 4, 2, hour) ||
      !readDigits(rest + 6, 2, minute) || (withSeconds && !readDigits(rest + 8, 2, second)) || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    invalidTime(time);
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&parts)) * 1000000;
}

// Two-digit years: below 50 in this century, from 70 in the last; 50 to 69 are refused.
int twoDigitYear(char const* text, mion::basic_string<char> const& time) {
  int year = 0;
  if (!readDigits(text, 2, year)) invalidTime(time);
  if (year < 50) return 2000 + year;
  if (year >= 70) return 1900 + year;
  invalidValidity(time);
}

int fourDigitYear(char const* text, mion::basic_string<char> const& time) {
  int year = 0;
  if (!readDigits(text, 4, year)) invalidTime(time);
  if (year < 1970) invalidValidity(time);
  return year;
}

// A local time with its offset from UTC (sign, hhmm at `sign`) moved to UTC.
std::int64_t applyOffset(std::int64_t local, char const* sign, mion::basic_string<char> const& time) {
  int hours = 0;
  int minutes = 0;
  if (!readDigits(sign + 1, 2, hours) || !readDigits(sign + 3, 2, minutes)) invalidTime(time);
  std::int64_t const delta = (static_cast<std::int64_t>(hours) * 3600 + minutes * 60) * 1000000;
  if (local < delta) invalidTime("Invalid time value from certificate (delta > base): $time$", "time", time);
  return *sign == '+' ? local - delta : local + delta;
}

bool isSign(char c) { return c == '+' || c == '-'; }

[[noreturn]] void invalidValidityIn(mion::basic_string<char> const& in) {
  invalidTime("Invalid time value from certificate validity: $in$", "in", in);
}

// "YYYY-MM-DD hh:mm" from the year and the eight characters MMDDhhmm at `rest`.
void dateAndMinute(mion::basic_string<char> const& year, char const* rest, mion::basic_string<char>& out) {
  mion::basic_string<char> result(year, out.get_allocator());
  result.append("-").append(rest, 2).append("-").append(rest + 2, 2);
  result.append(" ").append(rest + 4, 2).append(":").append(rest + 6, 2);
  out.assign(result);
}

}  // namespace

void convertYYMMDDhhmm(mion::basic_string<char> const& in, mion::basic_string<char>& out) {
  if (in.size() < 10) invalidValidityIn(in);
  char digits[3] = {in[0], in[1], '\0'};
  int const year = atoi(digits);
  mion::basic_string<char> full(year < 50 ? "20" : "19", out.get_allocator());
  if (year >= 50 && year < 70) invalidValidityIn(in);
  full.append(in.c_str(), 2);
  dateAndMinute(full, in.c_str() + 2, out);
}

void convertYYYYMMDDhhmmss(mion::basic_string<char> const& in, mion::basic_string<char>& out) {
  if (in.size() < 14) invalidValidityIn(in);
  char digits[5] = {in[0], in[1], in[2], in[3], '\0'};
  if (atoi(digits) < 1970) invalidValidityIn(in);
  mion::basic_string<char> result(out.get_allocator());
  dateAndMinute(mion::basic_string<char>(in.c_str(), 4, out.get_allocator()), in.c_str() + 4, result);
  result.append(":").append(in.c_str() + 12, 2);
  out.assign(result);
}

std::uint64_t calculateDelta(mion::basic_string<char>& base, int signPosition, mion::basic_string<char> const& time) {
  if (signPosition < 0 || time.size() < static_cast<std::size_t>(signPosition) + 5) invalidTime(time);
  std::uint64_t const local = BasisClient::Timer::parseTimestamp(base.c_str());
  char const* sign = time.c_str() + signPosition;
  mion::basic_string<char> offset("1970-01-01 ", base.get_allocator());
  offset.append(sign + 1, 2).append(":").append(sign + 3, 2).append(":00");
  std::uint64_t const delta = BasisClient::Timer::parseTimestamp(offset.c_str());
  if (local < delta) invalidTime("Invalid time value from certificate (delta > base): $time$", "time", time);
  return *sign == '+' ? local - delta : local + delta;
}

// The six validity forms: UTCTime with or without seconds, each in UTC or with
// an offset, and GeneralizedTime with seconds in UTC or with an offset.
std::int64_t convertGeneralizedTime(mion::basic_string<char> const& time) {
  char const* text = time.c_str();
  switch (time.size()) {
    case 11:
      if (text[10] != 'Z') invalidTime(time);
      return utcTime(text + 2, twoDigitYear(text, time), false, time);
    case 13:
      if (text[12] != 'Z') invalidValidity(time);
      return utcTime(text + 2, twoDigitYear(text, time), true, time);
    case 15:
      if (isSign(text[10]))
        return applyOffset(utcTime(text + 2, twoDigitYear(text, time), false, time), text + 10, time);
      if (text[14] != 'Z') invalidValidity(time);
      return utcTime(text + 4, fourDigitYear(text, time), true, time);
    case 17:
      if (!isSign(text[12])) invalidTime(time);
      return applyOffset(utcTime(text + 2, twoDigitYear(text, time), true, time), text + 12, time);
    case 19:
      if (!isSign(text[14])) invalidTime(time);
      return applyOffset(utcTime(text + 4, fourDigitYear(text, time), true, time), text + 14, time);
    default:
      invalidTime(time);
  }
}

namespace {

char const* const BEGIN_MARK = "-----BEGIN ";
char const* const END_MARK = "-----END ";
char const* const DASHES = "-----";

// The next PEM block from `from`: its begin, its end (after the closing
// dashes) and its label; false when there is none.
bool nextBlock(char const* from, char const*& begin, char const*& end, mion::basic_string<char>& label) {
  begin = strstr(from, BEGIN_MARK);
  if (begin == nullptr) return false;
  char const* labelStart = begin + strlen(BEGIN_MARK);
  char const* labelEnd = strstr(labelStart, DASHES);
  if (labelEnd == nullptr) return false;
  label.assign(labelStart, static_cast<std::size_t>(labelEnd - labelStart));
  char const* close = strstr(labelEnd, END_MARK);
  if (close == nullptr) return false;
  char const* closeEnd = strstr(close + strlen(END_MARK), DASHES);
  if (closeEnd == nullptr) return false;
  end = closeEnd + strlen(DASHES);
  return true;
}

bool isCertificateLabel(mion::basic_string<char> const& label, bool trusted) {
  if (trusted) return label.compare("TRUSTED CERTIFICATE") == 0;
  return label.compare("CERTIFICATE") == 0 || label.compare("X509 CERTIFICATE") == 0;
}

// Plain certificates first, then trusted ones, each in text order.
void splitBlocks(char const* text, PEMBlocks* certificates) {
  if (text == nullptr) return;
  mion::allocator& allocator = certificates->get_allocator();
  mion::basic_string<char> label(allocator);
  char const* begin = nullptr;
  char const* end = nullptr;
  for (bool trusted : {false, true}) {
    for (char const* from = text; nextBlock(from, begin, end, label); from = end) {
      if (isCertificateLabel(label, trusted)) {
        mion::basic_string<char> block(begin, static_cast<std::size_t>(end - begin), allocator);
        block.append("\n");
        certificates->push_back(block);
      }
    }
  }
}

}  // namespace

void parseCertificates(char const* text, PEMBlocks& certificates) { splitBlocks(text, &certificates); }

namespace {

struct KeyKind {
  char const* begin;
  char const* end;
  int kind;
  char const* trace;
};

// In the order the kinds are tried: the first kind present wins.
KeyKind const KEY_KINDS[] = {
    {"-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----", 0, "found private key (pkcs5)"},
    {"-----BEGIN PRIVATE KEY-----", "-----END PRIVATE KEY-----", 0, "found private key (pkcs8)"},
    {"-----BEGIN DSA PRIVATE KEY-----", "-----END DSA PRIVATE KEY-----", 1, "found private key (dsa)"},
    {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "-----END ENCRYPTED PRIVATE KEY-----", 2,
     "found private key (encrypted)"},
};

std::size_t const NPOS = static_cast<std::size_t>(-1);

KeyKind const* firstKeyKind(mion::basic_string<char> const& text, std::size_t& position) {
  for (KeyKind const& kind : KEY_KINDS) {
    position = text.find(kind.begin);
    if (position != NPOS) return &kind;
  }
  return nullptr;
}

}  // namespace

void trimCertificatePEM(mion::basic_string<char>& text) {
  if (text.size() < 10) return;
  std::size_t const mark = text.find("-----BEGIN");
  if (mark == NPOS) return;
  mion::basic_string<char> result(text.get_allocator());
  for (std::size_t i = 0; i < mark; ++i)
    if (text[i] != '\r' && text[i] != '\n' && text[i] != ' ') result.append(1, text[i]);
  result.append(text.c_str() + mark, text.size() - mark);
  text.assign(result);
}

void extractPrivateKeyFromPEM(mion::basic_string<char> const& text, std::size_t start, mion::basic_string<char>& out,
                              char const* endMarker) {
  if (start == NPOS || start > text.size() || endMarker == nullptr) return;
  std::size_t const end = text.find(endMarker, start);
  if (end == NPOS) return;
  out.assign(text, start, end + strlen(endMarker) - start);
}

std::size_t findPrivateKey(mion::basic_string<char> const& text) {
  std::size_t position = NPOS;
  return firstKeyKind(text, position) != nullptr ? position : NPOS;
}

int parseOwnCertificatePEM(char const* text, PEMBlocks& certificates, mion::basic_string<char>& key) {
  mion::basic_string<char> copy(text != nullptr ? text : "", certificates.get_allocator());
  trimCertificatePEM(copy);
  std::size_t position = NPOS;
  KeyKind const* kind = firstKeyKind(copy, position);
  if (kind == nullptr) {
    MissingPrivateKeyException e("No private key given in own certificate", __FILE__, __LINE__);
    mion::tThrow(e);
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, kind->trace);
  extractPrivateKeyFromPEM(copy, position, key, kind->end);
  parseCertificates(text, certificates);
  return kind->kind;
}

int parseOwnCertificatePEM(char const* text, PEMBlocks& certificates) {
  mion::basic_string<char> key(certificates.get_allocator());
  int const kind = parseOwnCertificatePEM(text, certificates, key);
  if (!key.empty()) secureZero(&key[0], key.size());
  return kind;
}

void formatPEMString(mion::basic_string<char>& text) {
  mion::allocator& allocator = text.get_allocator();
  mion::basic_string<char> label(allocator);
  char const* begin = nullptr;
  char const* end = nullptr;
  if (!nextBlock(text.c_str(), begin, end, label)) return;
  char const* body = strstr(begin + strlen(BEGIN_MARK), DASHES) + strlen(DASHES);
  char const* bodyEnd = strstr(body, END_MARK);
  mion::basic_string<char> result(allocator);
  result.assign(BEGIN_MARK);
  result.append(label);
  result.append(DASHES);
  result.append("\n");
  std::size_t column = 0;
  for (char const* p = body; p < bodyEnd; ++p) {
    if (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') continue;
    result.append(1, *p);
    if (++column == 64) {
      result.append("\n");
      column = 0;
    }
  }
  if (column != 0) result.append("\n");
  result.append(END_MARK);
  result.append(label);
  result.append(DASHES);
  result.append("\n");
  text.assign(result);
}

namespace {

[[noreturn]] void invalidCertificate(char const* text, char const* input, mion::exception const* cause) {
  CertificateDefinitionInvalidException e(text, __FILE__, __LINE__);
  e << mion::msgarg_text("in", input);
  if (cause != nullptr) e.append_exp(*cause);
  mion::tThrow(e);
}

// The Base64 body between the markers of `kind` when the text starts with them.
bool certificateBody(mion::basic_string<char> const& text, char const* begin, char const* end,
                     mion::basic_string<char>& body) {
  if (text.compare(0, strlen(begin), begin) != 0) return false;
  std::size_t const close = text.find(end);
  if (close == static_cast<std::size_t>(-1)) return false;
  body.assign(text, strlen(begin), close - strlen(begin));
  body.append(text.c_str() + close + strlen(end));
  return true;
}

}  // namespace

void normalizeCertificateFormat(char const* text, std::size_t, Crypto::Buffer& out) {
  mion::allocator& allocator = Crypto::getAllocator();
  char const* input = text != nullptr ? text : "";
  char const* start = input;
  char const* mark = strstr(input, "-----BEGIN");
  if (mark != nullptr) {
    while (start < mark && (*start == ' ' || *start == '\r' || *start == '\n')) ++start;
  }
  mion::basic_string<char> trimmed(start, allocator);
  mion::basic_string<char> body(allocator);
  if (!certificateBody(trimmed, "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----", body) &&
      !certificateBody(trimmed, "-----BEGIN TRUSTED CERTIFICATE-----", "-----END TRUSTED CERTIFICATE-----", body))
    invalidCertificate("Invalid certificate format: $in$", input, nullptr);
  mion::basic_string<char> compact(allocator);
  for (char c : body)
    if (c != '\r' && c != '\n' && c != ' ') compact.append(1, c);
  try {
    std::size_t const size = Primitive::Base64::calculateDecodedSize(compact.data(), compact.size());
    out._resize(size, false, true);
    Primitive::Base64::decodeInternal(compact.data(), compact.size(), out.get_nc(), size, false);
    out.size_used(size);
  } catch (mion::bad_alloc const&) {
    throw;
  } catch (mion::exception const& e) {
    invalidCertificate("Invalid certificate format: $in$ (Base64 decoding of certificate failed)", input, &e);
  }
}

void normalizeCertificateFormat(mion::basic_string<char> const& text, Crypto::Buffer& out) {
  normalizeCertificateFormat(text.c_str(), text.size(), out);
}

char const* storeNameForTrace(char const* name) {
  if (name == nullptr) return "";
  return strstr(name, "-----BEGIN") != nullptr ? "***" : name;
}

}  // namespace CryptoUtil
}  // namespace Crypto
