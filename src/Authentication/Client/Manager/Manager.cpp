/*
 * Creates and ends the logon driver on an allocator the caller supplies, and keeps the logon name
 * and method list the exchange works on. The allocator is held by reference, so it must outlive
 * the driver. Steps of the exchange itself are left to Initiator.
 */
#include "Authentication/Client/Manager/Manager.hpp"

#include <cstring>
#include <new>

namespace Authentication {
namespace Client {

Manager::Manager(mion::allocator& allocator)
    : m_State(STATE_CREATED),
      m_Methods(allocator),
      m_Output(allocator, 0),
      m_Allocator(allocator),
      m_LogonName(allocator),
      m_ActualMethod(nullptr) {}

Manager::~Manager() {
  // The list owns its methods; they sit in allocator memory, so Method::destroy ends them instead
  // of delete.
  for (Method* method : m_Methods) Method::destroy(method);
  m_Output._clear(true);
}

Manager::Initiator* Manager::createInitiator(mion::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(Initiator));
  return new (memory) Initiator(allocator);
}

mion::smart_ptr<Manager::Initiator> Manager::createInitiatorSmartPtr(mion::allocator& allocator) {
  mion::smart_ptr<Initiator> initiator;
  new (mion::smartptr_mem_ref(initiator), allocator) Initiator(allocator);
  return initiator;
}

void Manager::destroy(Manager* manager) {
  if (manager == nullptr) return;
  mion::allocator& allocator = manager->m_Allocator;
  // Both the allocator and the block's start must be read before the destructor runs. The cast to
  // void* yields the start of the most derived object, the address allocate returned.
  void* memory = dynamic_cast<void*>(manager);
  manager->~Manager();
  allocator.deallocate(memory);
}

bool Manager::setLogonName(void const* data, std::size_t length) {
  if (data == nullptr || length == 0)
    m_LogonName.clear();
  else
    m_LogonName.assign(static_cast<char const*>(data), length);
  return true;
}

bool Manager::setLogonName(char const* text) { return setLogonName(text, text != nullptr ? std::strlen(text) : 0); }

bool Manager::getLogonName(void*& data, std::size_t& length) const {
  if (m_LogonName.empty()) return false;
  data = const_cast<char*>(m_LogonName.data());
  length = m_LogonName.size();
  return true;
}

bool Manager::getLogonName(mion::basic_string<char>& out) const {
  // Unlike the pointer overload, an empty name also counts as success here.
  out = m_LogonName;
  return true;
}

bool Manager::hasMethod(MethodType type) const {
  for (Method const* method : m_Methods)
    if (method->getType() == type) return true;
  return false;
}

}  // namespace Client
}  // namespace Authentication
