/*
 * Keeps a set of connect properties on the client library's allocator and gives each handle a copy
 * of its own. A null pointer stands for a set that could not be had: reads then give the default,
 * changes are ignored and a copy is empty too. Assigning from a handle that has a set fills such a
 * handle again.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"

#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"

#include <new>

#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

// The allocator goes in twice: first for the memory of the set object, then as the argument of its
// constructor.
VELQOR_ConnectProperties::VELQOR_ConnectProperties()
    : m_properties(newOnAllocator<ConnectProperties>(clientlib_allocator(), clientlib_allocator())) {}

VELQOR_ConnectProperties::VELQOR_ConnectProperties(const VELQOR_ConnectProperties& other) {
  if (other.m_properties != nullptr) {
    m_properties = newOnAllocator<ConnectProperties>(clientlib_allocator(), *other.m_properties, clientlib_allocator());
  }
}

VELQOR_ConnectProperties& VELQOR_ConnectProperties::operator=(const VELQOR_ConnectProperties& other) {
  // Without this check drop_ would free the very set that is copied next.
  if (this == &other) return *this;
  drop_();
  if (other.m_properties != nullptr) {
    // The old set is already gone, so a failed copy leaves the handle empty, not with its former
    // values.
    m_properties = newOnAllocator<ConnectProperties>(clientlib_allocator(), *other.m_properties, clientlib_allocator());
  }
  return *this;
}

VELQOR_ConnectProperties::~VELQOR_ConnectProperties() { drop_(); }

void VELQOR_ConnectProperties::drop_() noexcept {
  deleteOnAllocator(clientlib_allocator(), m_properties);
  // The handle lives on after a failed store, and the destructor calls drop_ again; the null keeps
  // the set from being freed twice.
  m_properties = nullptr;
}

void VELQOR_ConnectProperties::setProperty(const char* key, const char* value) {
  if (m_properties == nullptr) return;
  try {
    m_properties->setProperty(key, value, VELQOR_StringEncodingType::Ascii, false, true);
  } catch (const std::bad_alloc&) {
    // A set lacking one value would connect with other settings than asked for; a null set makes
    // connect answer with an error.
    drop_();
  }
}

const char* VELQOR_ConnectProperties::getProperty(const char* key, const char* defaultValue) const {
  if (m_properties == nullptr) return defaultValue;
  return m_properties->getProperty(key, defaultValue);
}

void VELQOR_ConnectProperties::eraseProperty(const char* key) {
  if (m_properties == nullptr) return;
  try {
    m_properties->erase(key);
  } catch (const std::bad_alloc&) {
    drop_();
  }
}

}  // namespace VELQOR
