#pragma once
// One option record (1-byte key, 1-byte type code, value by type), read and
// written the same way by the single-line and the multi-line option parts.

#include "api/Communication/Protocol/Part.hpp"

namespace Communication::Protocol::OptionRecord {

// The fixed-width value of the record at offset, bounded by the data's end;
// false with the value zeroed when it does not lie within the data.
bool readValue(const unsigned char* data, unsigned end, unsigned offset, void* value, unsigned width);
// A STRING/NSTRING/BSTRING value; null and length 0 when the length is not
// positive or the bytes do not fit.
const unsigned char* readString(const unsigned char* data, unsigned end, unsigned offset, unsigned& length);

// Appends a record behind the part's data: PI_OK, PI_BUFFER_FULL, or PI_NOT_OK
// for a string whose length a record cannot carry.
PI_Retcode appendFixed(Part& part, unsigned char key, DataTypeCodeEnum type, const void* value, unsigned width);
PI_Retcode appendString(Part& part, unsigned char key, DataTypeCodeEnum type, const void* bytes, unsigned length);

// The typed writers over a part class with protected appendFixed/appendString.
template <class Base, class E>
class Writers : public Base {
 public:
  using Base::Base;

  PI_Retcode addBooleanOption(E key, bool value) {
    const unsigned char byte = value ? 1 : 0;
    return this->appendFixed(static_cast<unsigned char>(key), DataTypeCodeEnum::Boolean, &byte, 1);
  }
  PI_Retcode addIntOption(E key, int value) {
    return this->appendFixed(static_cast<unsigned char>(key), DataTypeCodeEnum::Int, &value, 4);
  }
  PI_Retcode addBigIntOption(E key, long long value) {
    return this->appendFixed(static_cast<unsigned char>(key), DataTypeCodeEnum::BigInt, &value, 8);
  }
  PI_Retcode addDoubleOption(E key, double value) {
    return this->appendFixed(static_cast<unsigned char>(key), DataTypeCodeEnum::Double, &value, 8);
  }
  // 1 for a value longer than 32767 bytes: its length cannot be represented.
  PI_Retcode addStringOption(E key, const void* bytes, unsigned length,
                             DataTypeCodeEnum type = DataTypeCodeEnum::String) {
    return this->appendString(static_cast<unsigned char>(key), type, bytes, length);
  }
};

}  // namespace Communication::Protocol::OptionRecord
