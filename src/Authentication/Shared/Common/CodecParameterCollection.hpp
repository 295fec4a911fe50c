#pragma once

#include <new>

#include "Authentication/Shared/Common/CodecParameterPOD.hpp"
#include "Authentication/Shared/Common/CodecParameterReference.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Authentication {

using CodecParameterList = mion::vector<mion::smart_ptr<CodecParameter>>;

// The writer of one message. Values are views until the single write, so the
// bytes they point at must stay alive and unchanged until then; nested
// collections and one-byte values are owned by the collection.
class CodecParameterCollection : public CodecParameter {
 public:
  explicit CodecParameterCollection(mion::allocator& allocator) : CodecParameterCollection(allocator, false) {}
  CodecParameterCollection(CodecParameterCollection const&) = delete;
  CodecParameterCollection& operator=(CodecParameterCollection const&) = delete;

  void addEmptyParameter();
  void addParameter(void const* data, std::size_t length);
  void addParameter(Crypto::Buffer const& buffer);
  // Without the terminating zero.
  void addParameter(char const* text);
  void addParameter(mion::basic_string<char> const& text);
  // One new view per element, on the same bytes.
  void addParameters(mion::vector<CodecParameterReference> const& parameters);
  // A nested collection owned by this one, filled by the caller before this
  // collection is written.
  CodecParameterCollection& addParameterCollection();
  template <class T>
  void addBinaryParameter(T const& value) {
    mion::smart_ptr<CodecParameter> p;
    new (mion::smartptr_mem_ref(p), m_Parameters.get_allocator()) CodecParameterPOD<T>(value);
    m_Parameters.push_back(p);
  }

  std::size_t getParameterCount() const { return m_Parameters.size(); }
  bool isNested() const { return m_Nested; }

  // A top-level collection's content size; a nested one adds its header.
  std::size_t calculateSizeForWriting() const override;
  void writeTo(Crypto::Buffer& out) const override;
  // Checks every limit first, then replaces the buffer's content with the encoding.
  void assignTo(Crypto::Buffer& out) const;

 private:
  CodecParameterCollection(mion::allocator& allocator, bool nested);
  void addReference(void const* data, std::size_t length);

  bool m_Nested;
  CodecParameterList m_Parameters;
};

// Content size of a parameter list, count bytes included; raises on every
// violated limit.
std::size_t calculateSizeForWritingParameterCollection(CodecParameterList const& parameters);

}  // namespace Authentication
