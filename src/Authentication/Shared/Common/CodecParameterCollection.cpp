/*
 * Gathers parameters in order and encodes them as one message. The add methods store references to
 * the caller's bytes, not copies, so the bytes must live until assignTo is done. assignTo first
 * adds up the size through all nested collections, which raises on a broken limit, and then
 * writes. A nested collection is a parameter of its parent and so carries a length header, which
 * the outermost one lacks.
 */
#include "Authentication/Shared/Common/CodecParameterCollection.hpp"

#include <cstring>

#include "Authentication/Shared/Common/CodecErrors.hpp"

namespace Authentication {

CodecParameterCollection::CodecParameterCollection(mion::allocator& allocator, bool nested)
    : m_Nested(nested), m_Parameters(allocator) {}

void CodecParameterCollection::addReference(void const* data, std::size_t length) {
  mion::smart_ptr<CodecParameter> p;
  new (mion::smartptr_mem_ref(p), m_Parameters.get_allocator()) CodecParameterReference(data, length);
  m_Parameters.push_back(static_cast<mion::smart_ptr<CodecParameter>&&>(p));
}

void CodecParameterCollection::addEmptyParameter() { addReference(nullptr, 0); }

void CodecParameterCollection::addParameter(void const* data, std::size_t length) { addReference(data, length); }

void CodecParameterCollection::addParameter(Crypto::Buffer const& buffer) {
  addReference(buffer.get(), buffer.size_used());
}

void CodecParameterCollection::addParameter(char const* text) {
  // Null becomes an empty parameter, as strlen must not be given null. The final zero is not part
  // of the value.
  addReference(text, text != nullptr ? std::strlen(text) : 0);
}

void CodecParameterCollection::addParameter(mion::basic_string<char> const& text) {
  addReference(text.data(), text.size());
}

void CodecParameterCollection::addParameters(mion::vector<CodecParameterReference> const& parameters) {
  for (CodecParameterReference const& p : parameters) addReference(p.get(), p.size_used());
}

// The returned reference stays valid while more parameters are added, because the list holds
// pointers and growing it does not move the nested object. It must not be used after this
// collection is gone.
CodecParameterCollection& CodecParameterCollection::addParameterCollection() {
  mion::smart_ptr<CodecParameter> p;
  mion::allocator& allocator = m_Parameters.get_allocator();
  CodecParameterCollection* nested =
      new (mion::smartptr_mem_ref(p), allocator) CodecParameterCollection(allocator, true);
  m_Parameters.push_back(static_cast<mion::smart_ptr<CodecParameter>&&>(p));
  return *nested;
}

std::size_t calculateSizeForWritingParameterCollection(CodecParameterList const& parameters) {
  if (parameters.empty()) impl::throwNoParameters();
  if (parameters.size() > CodecParameter::MAX_PARAMETER_COUNT) impl::throwTooManyParametersForSize();
  // Starts with the two count bytes. [X509, empty] gives 2 + 5 + 1 = 8.
  std::size_t total = 2;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    std::size_t const size = parameters[i]->calculateSizeForWriting();
    // An unsigned sum that wraps around is smaller than before.
    if (total + size < total) impl::throwSizeOverflow(i);
    total += size;
  }
  if (total > CodecParameter::MAX_CODEC_SIZE) impl::throwCodecTooBig(total, CodecParameter::MAX_CODEC_SIZE);
  return total;
}

std::size_t CodecParameterCollection::calculateSizeForWriting() const {
  std::size_t const content = calculateSizeForWritingParameterCollection(m_Parameters);
  if (!m_Nested) return content;
  // The limit of a single parameter applies to the whole nested content, well below the 1048576
  // bytes allowed for the outermost collection.
  if (content > MAX_PARAMETER_LENGTH) impl::throwParameterTooBig();
  return content + getParameterHeaderSize(content);
}

void CodecParameterCollection::writeTo(Crypto::Buffer& out) const {
  if (m_Parameters.empty()) impl::throwNoParameters();
  if (m_Parameters.size() > MAX_PARAMETER_COUNT) impl::throwTooManyParametersToWrite(m_Parameters.size());
  // Takes the size of the content alone; the member function would add this collection's own
  // header to it.
  if (m_Nested) writeParameterHeader(calculateSizeForWritingParameterCollection(m_Parameters), out);
  // The test above keeps the count within one byte.
  unsigned char const count[2] = {static_cast<unsigned char>(m_Parameters.size()), 0};
  out.append(count, 2);
  for (mion::smart_ptr<CodecParameter> const& p : m_Parameters) p->writeTo(out);
}

void CodecParameterCollection::assignTo(Crypto::Buffer& out) const {
  // A broken limit raises here, before out is touched.
  std::size_t const size = calculateSizeForWriting();
  out._resize(size, false, false);
  writeTo(out);
}

}  // namespace Authentication
