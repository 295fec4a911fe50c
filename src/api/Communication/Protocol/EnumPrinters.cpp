/*
 * Writes protocol enumerations and sets to the trace stream. Each operator reduces its argument to
 * a raw number, asks a name function for the text and decides what to print when that returns
 * null. Wrapper types forward to the operator of the enumeration they hold, and sets share one
 * template that walks a fixed print order.
 */
#include "api/Communication/Protocol/EnumPrinters.hpp"

#include "api/Communication/Protocol/EnumNames.hpp"

namespace Communication::Protocol {

namespace impl {

// The prefix brings its own opening bracket and only the closing one is added here: a null name
// with INVALID( and 14 gives INVALID(14). Since value is a long, a one-byte code prints as a
// number and not as a character.
TraceStream& printNameOr(TraceStream& os, const char* name, const char* prefix, long value) {
  if (name != nullptr) {
    return os << name;
  }
  return os << prefix << value << ")";
}

}  // namespace impl

namespace {

// The server's names of its service kinds; 6 has none.
const char* const ServiceTypeNames[] = {
    "OTHER", "NAMESERVICE",    "PREPROCESSOR",     "QUERYSERVICE",       "STATISTICS",   "APPLICATIONSERVICE",
    nullptr, "COMPILESERVICE", "DATAPROVISIONING", "INTEGRATIONSERVICE", "SCRIPTSERVICE"};

// Each member in order must have a name, as the result of nameOf is streamed untested. The first
// member found writes the opening bracket as its separator and later ones write a bar, so two
// members give (A|B).
template <class Set, class E, unsigned N>
TraceStream& printSet(TraceStream& os, Set set, const E (&order)[N], const char* (*nameOf)(E)) {
  if (set.empty()) {
    return os << "()";
  }
  const char* separator = "(";
  for (E e : order) {
    if (set.contains(e)) {
      os << separator << nameOf(e);
      separator = "|";
    }
  }
  return os << ")";
}

}  // namespace

// The table covers 0 to 10, so 6 gives its stored null and 11 fails the range test.
const char* serviceTypeName(int type) {
  if (type < 0 || type >= static_cast<int>(sizeof(ServiceTypeNames) / sizeof(ServiceTypeNames[0]))) {
    return nullptr;
  }
  return ServiceTypeNames[type];
}

TraceStream& operator<<(TraceStream& os, PartKind kind) {
  return impl::printNameOr(os, partKindName(kind.raw()), "INVALID(", kind.raw());
}

TraceStream& operator<<(TraceStream& os, SegmentKind kind) {
  const char* name = segmentKindName(kind.raw());
  return os << (name != nullptr ? name : "INVALID");
}

TraceStream& operator<<(TraceStream& os, FunctionCodeEnum code) {
  const short value = static_cast<short>(code);
  return impl::printNameOr(os, functionCodeName(value), "INVALID(", value);
}

TraceStream& operator<<(TraceStream& os, FunctionCode code) { return os << code.get(); }

TraceStream& operator<<(TraceStream& os, MessageTypeEnum type) {
  const unsigned char value = static_cast<unsigned char>(type);
  return impl::printNameOr(os, messageTypeName(value), "INVALID(", value);
}

TraceStream& operator<<(TraceStream& os, MessageType type) { return os << type.value; }

TraceStream& operator<<(TraceStream& os, PartAttributes attributes) {
  return printSet(os, attributes, PartAttributesPrintOrder, &partAttributeName);
}

TraceStream& operator<<(TraceStream& os, CommandOptions options) {
  return printSet(os, options, CommandOptionsPrintOrder, &commandOptionName);
}

TraceStream& operator<<(TraceStream& os, ConnectOptionKey key) {
  return impl::printNameOr(os, connectOptionName(key.raw()), "UNKNOWN(", key.raw());
}

// An unnamed kind prints as the bare number, so 6 appears as 6 without a word around it.
TraceStream& operator<<(TraceStream& os, ServiceType type) {
  const int value = static_cast<int>(type);
  const char* name = serviceTypeName(value);
  return name != nullptr ? os << name : os << value;
}

TraceStream& operator<<(TraceStream& os, PartitionMethodEnum method) {
  const unsigned char value = static_cast<unsigned char>(method);
  return impl::printNameOr(os, partitionMethodName(value), "UNKNOWN(", value);
}

}  // namespace Communication::Protocol
