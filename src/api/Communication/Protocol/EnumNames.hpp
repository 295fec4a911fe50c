#pragma once
// Printed names of the protocol enumerations. Each returns null for a value that
// has no name; the trace decides how to print those.

#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace Communication::Protocol {

const char* segmentKindName(unsigned char kind);
const char* messageTypeName(unsigned char type);
const char* functionCodeName(short code);
const char* partKindName(unsigned char kind);
const char* partAttributeName(PartAttributesEnum attribute);
const char* commandOptionName(CommandOptionEnum option);
const char* connectOptionName(unsigned char key);
const char* flagSet1Name(unsigned bit);
const char* dataTypeCodeName(unsigned char code);
const char* partitionMethodName(unsigned char method);
const char* partitionColumnTypeName(unsigned char type);
const char* partitionComparisonName(unsigned char comparison);

// The orders in which the trace lists the set bits.
extern const PartAttributesEnum PartAttributesPrintOrder[5];
extern const CommandOptionEnum CommandOptionsPrintOrder[6];

}  // namespace Communication::Protocol
