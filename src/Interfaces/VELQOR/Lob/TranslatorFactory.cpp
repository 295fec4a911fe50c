// The translator factory: the class of a parameter's translator follows from
// its wire type code and mode; makeParameterTranslator builds it. It sits with
// the LOB translator, the one class it makes that stands above the translators.

#include <new>

#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/BooleanTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DecimalTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/FixedTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Lob/LOBTranslator.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// A translator of class T on the item's allocator; the memory goes back when the constructor throws.
template <class T, class... Args>
Translator* make(TranslatorHost& item, Args&&... args) {
  // The object is built in two steps, raw memory from the item's allocator and then placement new,
  // so plain delete does not fit it. Translator::release undoes both steps and has to be given
  // this same allocator.
  mion::allocator& allocator = item.getTranslatorAllocator();
  void* memory = allocator.allocate(sizeof(T));
  try {
    return new (memory) T(static_cast<Args&&>(args)...);
  } catch (...) {
    // A constructor that throws leaves no object to destroy, so the storage alone goes back before
    // the exception travels on to the caller of create.
    allocator.deallocate(memory);
    throw;
  }
}

// Every typed class has its line here; Plain gets the base translator, which writes NULL values
// and refuses typed input with ErrorCode 14.
Translator* makeParameterTranslator(TranslatorClass kind, TranslatorHost& item, std::uint32_t index,
                                    std::uint32_t outputIndex, const ParameterMetaDataView& metadata) {
  // Read once up front, although just the String and Alphanum cases use it; the other classes get
  // no settings here and are handed the item itself.
  const TranslatorSettings settings = item.getTranslatorSettings();
  switch (kind) {
    case TranslatorClass::TinyInt:
      return make<TinyIntTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::SmallInt:
      return make<SmallIntTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Int:
      return make<IntTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::BigInt:
      return make<BigIntTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Real:
      return make<RealTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Double:
      return make<DoubleTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Boolean:
      return make<BooleanTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Decimal:
      return make<DecimalTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Fixed16:
      return make<Fixed16Translator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Fixed12:
      return make<Fixed12Translator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Fixed8:
      return make<Fixed8Translator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::LOB:
      return make<LOBTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::String:
      // String and Alphanum take the same blank and space settings and differ here in the class
      // and in the closing flag, true for String and false for Alphanum. A change to the argument
      // order has to be made in both cases.
      return make<StringTranslator>(item, index, outputIndex, metadata, settings.chopBlanks, settings.chopBlanksInput,
                                    settings.spaceOption, item, true);
    case TranslatorClass::Alphanum:
      return make<AlphanumTranslator>(item, index, outputIndex, metadata, settings.chopBlanks, settings.chopBlanksInput,
                                      settings.spaceOption, item, false);
    case TranslatorClass::Binary:
      return make<BinaryTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Date:
      return make<DateTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Time:
      return make<TimeTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Timestamp:
      return make<TimestampTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Daydate:
      return make<DaydateTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Secondtime:
      return make<SecondtimeTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Longdate:
      return make<LongdateTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::Seconddate:
      return make<SeconddateTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::TARQStream:
      return make<TARQStreamTranslator>(item, index, outputIndex, metadata, item);
    case TranslatorClass::TARQStruct:
      return make<TARQStructTranslator>(item, index, outputIndex, metadata, item);
    // Takes Plain and any class without a case above. Unsupported does not arrive here, because
    // both callers turn it into a null result first.
    default:
      return make<Translator>(item, index, outputIndex, metadata, item);
  }
}

// Puts the parameter's index into the message text and records the error on the item. The create
// functions pair it with a null return, so a caller that sees null finds the reason on the item.
void recordUnsupported(TranslatorHost& item, std::uint32_t index) {
  char text[ClientErrorText::MaxLength + 1];
  const internal::ErrorData& row = ClientErrorText::format(text, ERR_UNSUPPORTED_DATABASE_TYPE, int(index));
  item.addClientError(row.errorCode, row.nativeCode, row.sqlState, text);
}

}  // namespace

// Maps a wire type code to a class by exact match, without masking any bit, so a caller whose
// codes may carry the top bit has to strip it first. Direction is the low three bits of mode: 1 is
// input and any other value is treated as output. Just the codes 45, 55 and 77 depend on
// direction, and 55 also on the data format version.
TranslatorClass Translator::parameterClass(unsigned char typeCode, unsigned char mode,
                                           std::int32_t dataFormatVersion) noexcept {
  const bool input = (mode & 7) == 1;
  switch (typeCode) {
    case 1:
      return TranslatorClass::TinyInt;
    case 2:
      return TranslatorClass::SmallInt;
    case 3:
      return TranslatorClass::Int;
    case 4:
      return TranslatorClass::BigInt;
    case 5:
      return TranslatorClass::Decimal;
    case 6:
      return TranslatorClass::Real;
    case 7:
      return TranslatorClass::Double;
    case 8:
    case 9:
    case 10:
    case 11:
    case 29:
    case 30:
    case 35:
    case 52:
      return TranslatorClass::String;
    // Type 55 becomes Alphanum when it is read back with format version 4 or higher. Mode 4 with
    // version 4 gives Alphanum, mode 4 with version 3 gives String, and mode 1 gives String
    // whatever the version is.
    case 55:
      return !input && dataFormatVersion >= 4 ? TranslatorClass::Alphanum : TranslatorClass::String;
    case 12:
    case 13:
    case 33:
    case 74:
    case 75:
      return TranslatorClass::Binary;
    case 14:
      return TranslatorClass::Date;
    case 15:
      return TranslatorClass::Time;
    case 16:
      return TranslatorClass::Timestamp;
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
      return TranslatorClass::LOB;
    case 28:
      return TranslatorClass::Boolean;
    // As input this type is handled like 48; in the other directions it falls to the base
    // translator.
    case 45:
      return input ? TranslatorClass::TARQStream : TranslatorClass::Plain;
    case 48:
      return TranslatorClass::TARQStream;
    case 49:
      return TranslatorClass::TARQStruct;
    case 61:
      return TranslatorClass::Longdate;
    case 62:
      return TranslatorClass::Seconddate;
    case 63:
      return TranslatorClass::Daydate;
    case 64:
      return TranslatorClass::Secondtime;
    case 76:
      return TranslatorClass::Fixed16;
    // The reverse case of a direction rule: input is accepted with the base translator, while any
    // other direction is refused, which makes create return null.
    case 77:
      return input ? TranslatorClass::Plain : TranslatorClass::Unsupported;
    case 81:
      return TranslatorClass::Fixed8;
    case 82:
      return TranslatorClass::Fixed12;
    // An unknown code is reported as a class of its own and not as Plain, so that the parameter
    // paths can refuse it with an error.
    default:
      return TranslatorClass::Unsupported;
  }
}

// Makes the translator of a result column. Unlike the parameter overloads it refuses no type code
// and records no error: a column is either a LOB or gets the base translator.
Translator* Translator::create(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item) {
  // A LOB column (its NULL type codes included) is read through the LOB translator.
  if (parameterClass(metadata.descriptor.typeCode & 0x7f, 4, 0) == TranslatorClass::LOB) {
    // The mask drops the top bit before the lookup, so code 155 (0x9B) is looked up as 27 and
    // found to be a LOB. The mode 4 and version 0 passed there are fillers, since the LOB codes
    // depend on neither.
    return make<LOBTranslator>(item, index, metadata, item);
  }
  // Codes that parameterClass calls Unsupported end here too, so a column of an unknown type still
  // has a translator.
  return make<Translator>(item, index, metadata, item);
}

// Splits by direction: mode 1 in the low three bits goes to the input path, the rest to the
// input/output path. Either path may answer null after recording an error on the item, so the
// result must be checked before use.
Translator* Translator::create(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                               TranslatorHost& item) {
  if ((metadata.descriptor.mode & 7) == 1) {
    return createInputParameterTranslator(index, outputIndex, metadata, item);
  }
  return createInputOutputParameterTranslator(index, outputIndex, metadata, item);
}

// Passes the fixed mode 1 to the class lookup and ignores the mode in the metadata, so a direct
// caller gets the input rules whatever the metadata says.
Translator* Translator::createInputParameterTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                       const ParameterMetaDataView& metadata, TranslatorHost& item) {
  const TranslatorClass kind =
      parameterClass(metadata.descriptor.typeCode, 1, item.getTranslatorSettings().dataFormatVersion);
  // Decided before anything is allocated, so the refusal has nothing to give back.
  if (kind == TranslatorClass::Unsupported) {
    recordUnsupported(item, index);
    return nullptr;
  }
  return makeParameterTranslator(kind, item, index, outputIndex, metadata);
}

// Passes the fixed mode 4, so in/out and pure output parameters share the output rules. Type 77 is
// therefore refused here, although the input path takes it.
Translator* Translator::createInputOutputParameterTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                             const ParameterMetaDataView& metadata,
                                                             TranslatorHost& item) {
  const TranslatorClass kind =
      parameterClass(metadata.descriptor.typeCode, 4, item.getTranslatorSettings().dataFormatVersion);
  if (kind == TranslatorClass::Unsupported) {
    recordUnsupported(item, index);
    return nullptr;
  }
  return makeParameterTranslator(kind, item, index, outputIndex, metadata);
}

// Null is accepted and does nothing. The allocator must be the one the translator was made on.
void Translator::release(Translator* translator, mion::allocator& allocator) noexcept {
  if (translator != nullptr) {
    // Destroyed by hand through the base pointer, because make used placement new. This needs a
    // virtual destructor in Translator, and the base must start at the address the allocator gave
    // out.
    translator->~Translator();
    allocator.deallocate(translator);
  }
}

}  // namespace Conversion
}  // namespace VELQOR
