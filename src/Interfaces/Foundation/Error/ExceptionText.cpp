#include "Interfaces/Foundation/Error/ExceptionText.hpp"

#include <cstdint>
#include <cstring>

#include "mio/base/impl/message_node.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

namespace VELQOR {

namespace {

// Collects the expansion; what does not fit is cut at a character's start.
class PlainText : public mion::msg_parameter::out_ifc {
 public:
  PlainText(const char* templateText, unsigned long templateLength, char* buffer, unsigned long size) noexcept
      : m_template(templateText), m_templateEnd(templateText + templateLength), m_buffer(buffer), m_capacity(size) {}

  bool write(const char* data, unsigned long length) override {
    // The expansion writes a placeholder it has no argument for as it
    // stands in the template; text from the template never starts with one.
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const bool inTemplate =
        at >= reinterpret_cast<std::uintptr_t>(m_template) && at < reinterpret_cast<std::uintptr_t>(m_templateEnd);
    if (inTemplate && length >= 2 && data[0] == '$' && data[length - 1] == '$') {
      return true;
    }
    return append(data, length);
  }

  bool remainder(const char* name, unsigned nameLength, const char* value, unsigned valueLength) override {
    if (nameLength == 0) return append(". ", 2) && append(value, trimmed(value, valueLength));
    if (nameLength == 4 && std::memcmp(name, "size", 4) == 0) {
      m_bytesAsked = value;
      m_bytesAskedLength = trimmed(value, valueLength);
    }
    return true;
  }

  // Once a piece was cut, nothing more: the runtime still hands over the
  // unnamed arguments after an expansion that stopped.
  bool append(const char* data, unsigned long length) {
    if (m_capacity == 0 || m_full) return false;
    const unsigned long room = m_capacity - 1 - m_length;
    if (length > room) {
      unsigned long cut = room;
      while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
      std::memcpy(m_buffer + m_length, data, cut);
      m_length += cut;
      m_full = true;
      return false;
    }
    std::memcpy(m_buffer + m_length, data, length);
    m_length += length;
    return true;
  }

  // Ends the text: without the blank an empty last argument left, and with
  // the size an allocation failure asked for.
  unsigned long finish(bool allocationFailed) {
    if (m_capacity == 0) return 0;
    if (!m_full) {
      while (m_length > 0 && m_buffer[m_length - 1] == ' ') --m_length;
      if (allocationFailed && m_bytesAsked != nullptr) {
        (void)(append(" (", 2) && append(m_bytesAsked, m_bytesAskedLength) && append(" bytes)", 7));
      }
    }
    m_buffer[m_length] = '\0';
    return m_length;
  }

 private:
  static unsigned trimmed(const char* value, unsigned length) noexcept {
    while (length > 0 && (value[length - 1] == '\n' || value[length - 1] == '\r' || value[length - 1] == ' ')) --length;
    return length;
  }

  const char* m_template;
  const char* m_templateEnd;
  char* m_buffer;
  unsigned long m_capacity;
  unsigned long m_length = 0;
  bool m_full = false;
  const char* m_bytesAsked = nullptr;
  unsigned m_bytesAskedLength = 0;
};

}  // namespace

unsigned long plainErrorText(const mion::message_iterator& error, char* buffer, unsigned long size) noexcept {
  const mion::exception_node& node = *error;
  const bool allocationFailed = error.error_no() == mio__ERR_MIO_NOMEMORY().value();
  if (!node.has_message) {
    const char* text = node.plain_text != nullptr ? node.plain_text : "";
    PlainText out(text, 0, buffer, size);
    (void)out.append(text, std::strlen(text));
    return out.finish(allocationFailed);
  }
  PlainText out(node.message.text(), node.message.length(), buffer, size);
  node.message.expand(out);
  return out.finish(allocationFailed);
}

unsigned long plainErrorText(const mion::exception& exception, char* buffer, unsigned long size) noexcept {
  const mion::message_iterator first = exception.begin();
  if (first == mion::exception::end()) {
    if (size != 0) buffer[0] = '\0';
    return 0;
  }
  return plainErrorText(first, buffer, size);
}

}  // namespace VELQOR
