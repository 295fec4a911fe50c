// Serialised exception types: each class writes its type word and the end mark, and its
// creator reads them back into a new empty object of the class.
#include <cstdint>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"

namespace mion {

namespace {

using ostream_t = basic_ostream<char, char_traits<char>>;
using istream_t = basic_istream<char, char_traits<char>>;
using created_t = auto_ptr<exception, default_deleter>;

// The upper half of the word is fixed and the lower half is the id: id 20 gives 0xFACE0014. A
// 16-bit id cannot carry into the upper half, so a reader can split the word again with a mask.
void writeTypeWord(ostream_t& os, unsigned short id) { exception::write_int(os, EXCEPTION_TYPE_WORD + id); }

// Nothing is allocated unless the end mark is right.
void expectEndMark(istream_t& is) {
  const std::uint32_t word = exception::read_int(is);
  if (word == EXCEPTION_END_MARK) return;
  runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_MEM_ERROR());
  e << message_argument<std::uint32_t>("CURRENT", word)
    << message_argument<std::uint32_t>("EXPECT", EXCEPTION_END_MARK);
  tThrow(e);
}

// The pointer from new is not used directly; result receives the object through auto_ptr_mem_ref
// and owns it from then on. T needs a default constructor.
template <class T>
created_t createEmpty(allocator& alloc) {
  created_t result;
  new (auto_ptr_mem_ref(result), alloc, sizeof(T)) T();
  return result;
}

}  // namespace

// Writes the high byte first whatever the byte order of the machine, so 0xFACADE01 becomes FA CA
// DE 01. read_int has to keep the same order.
void exception::write_int(ostream_t& os, std::uint32_t word) {
  const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
                         static_cast<char>(word)};
  os.write(bytes, 4);
}

std::uint32_t exception::read_int(istream_t& is) {
  // Zeroed first, so bytes that the stream does not deliver count as 0. At the end of the data the
  // word is 0, which is not the end mark, and the creators then throw.
  unsigned char bytes[4] = {0, 0, 0, 0};
  is.read(reinterpret_cast<char*>(bytes), 4);
  // Each byte is widened to 32 unsigned bits before the shift. As a plain int, 0xFA shifted by 24
  // would not fit. The unsigned char buffer prevents sign extension.
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

// Id 0 stands for exception itself. RegisterAll below does not register it; default_creator is the
// matching reader.
void exception::store_type(ostream_t& os) const {
  writeTypeWord(os, 0);
  write_int(os, EXCEPTION_END_MARK);
}

// Expects the type word to have been consumed already and reads just what follows it. The creators
// of the derived classes start at the same point.
created_t exception::default_creator(istream_t& is, allocator& alloc) {
  const std::uint32_t word = read_int(is);
  if (word != EXCEPTION_END_MARK) {
    runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_RUNTIME());
    // Adds a message whose $CURRENT$ and $EXPECT$ are the names of the two arguments streamed in
    // afterwards.
    e.append_message(__FILE__, __LINE__, mio__ERR_MIO_RUNTIME().value(),
                     "Exception deserialization. Bad data pattern: $CURRENT$, expected: $EXPECT$");
    e << message_argument<std::uint32_t>("CURRENT", word)
      << message_argument<std::uint32_t>("EXPECT", EXCEPTION_END_MARK);
    tThrow(e);
  }
  return createEmpty<exception>(alloc);
}

// Members shared by every class without payload.
#define MION_SERIAL_COMMON_(cls)                          \
  bool cls::registered = false;                           \
  cls::type_registrator::type_registrator() noexcept {    \
    if (registered) return;                               \
    registered = true;                                    \
    register_exception_type(cls::type_id, &cls::creator); \
  }
#define MION_SERIAL_PLAIN_(cls)                             \
  MION_SERIAL_COMMON_(cls)                                  \
  void cls::store_type(ostream_t& os) const {               \
    writeTypeWord(os, cls::type_id);                        \
    write_int(os, EXCEPTION_END_MARK);                      \
  }                                                         \
  created_t cls::creator(istream_t& is, allocator& alloc) { \
    expectEndMark(is);                                      \
    return createEmpty<cls>(alloc);                         \
  }

// Each expansion also defines the class's registered flag. It starts as a constant false, set
// before any constructor runs at load time, so it cannot be reset after RegisterAll has raised it.
MION_SERIAL_PLAIN_(logic_error)
MION_SERIAL_PLAIN_(domain_error)
MION_SERIAL_PLAIN_(invalid_argument)
MION_SERIAL_PLAIN_(length_error)
MION_SERIAL_PLAIN_(out_of_range)
MION_SERIAL_PLAIN_(wrong_enum_type)
MION_SERIAL_PLAIN_(runtime_error)
MION_SERIAL_PLAIN_(overflow_error)
MION_SERIAL_PLAIN_(time_overflow_error)
MION_SERIAL_PLAIN_(range_error)
MION_SERIAL_PLAIN_(underflow_error)
MION_SERIAL_PLAIN_(null_pointer)
MION_SERIAL_PLAIN_(invalid_unicode_symbol)
MION_SERIAL_PLAIN_(time_conversion_error)
MION_SERIAL_PLAIN_(system_error)
MION_SERIAL_PLAIN_(invalid_iterator_error)
MION_SERIAL_PLAIN_(rvalue_error)
MION_SERIAL_PLAIN_(incomparable_iterators)
MION_SERIAL_PLAIN_(bad_weak_ptr)
MION_SERIAL_PLAIN_(bad_alloc)
MION_SERIAL_PLAIN_(bad_numa_alloc)
MION_SERIAL_PLAIN_(bad_cast)
MION_SERIAL_PLAIN_(bad_typeid)
MION_SERIAL_PLAIN_(bad_exception)
MION_SERIAL_PLAIN_(ios_base::failure)

// regex_error also carries its code, between the type word and the end mark.
MION_SERIAL_COMMON_(regex_error)

void regex_error::store_type(ostream_t& os) const {
  // The order has to match creator, which starts after the type word. Code 12 gives FA CE 00 14,
  // then 00 00 00 0C, then FA CA DE 01.
  writeTypeWord(os, type_id);
  write_int(os, static_cast<std::uint32_t>(static_cast<std::int32_t>(code_)));
  write_int(os, EXCEPTION_END_MARK);
}

created_t regex_error::creator(istream_t& is, allocator& alloc) {
  // The code is read first because it stands before the end mark. It is held in a local variable
  // until the mark has been checked and the object exists.
  const auto code = static_cast<std::int32_t>(read_int(is));
  expectEndMark(is);
  created_t result = createEmpty<regex_error>(alloc);
  // The downcast has no runtime check. It holds because the line above created exactly this class.
  static_cast<regex_error*>(result.get())->code_ = static_cast<regex_constants::error_type>(code);
  return result;
}

#undef MION_SERIAL_PLAIN_
#undef MION_SERIAL_COMMON_

namespace {

// Load-time registration of every class above.
struct RegisterAll {
  // Each line builds a temporary whose constructor does the registering. A class added above needs
  // its own line here, or its id has no creator unless a type_registrator is constructed
  // elsewhere. The registered flags make a repeated construction harmless.
  RegisterAll() noexcept {
    bad_alloc::type_registrator();
    bad_cast::type_registrator();
    bad_typeid::type_registrator();
    bad_exception::type_registrator();
    logic_error::type_registrator();
    domain_error::type_registrator();
    invalid_argument::type_registrator();
    length_error::type_registrator();
    out_of_range::type_registrator();
    runtime_error::type_registrator();
    overflow_error::type_registrator();
    range_error::type_registrator();
    underflow_error::type_registrator();
    null_pointer::type_registrator();
    invalid_iterator_error::type_registrator();
    rvalue_error::type_registrator();
    incomparable_iterators::type_registrator();
    invalid_unicode_symbol::type_registrator();
    regex_error::type_registrator();
    wrong_enum_type::type_registrator();
    time_overflow_error::type_registrator();
    time_conversion_error::type_registrator();
    bad_weak_ptr::type_registrator();
    bad_numa_alloc::type_registrator();
    system_error::type_registrator();
    ios_base::failure::type_registrator();
  }
};
// Exists for its constructor, which runs when this translation unit's static objects are
// initialised. Nothing reads the object itself.
const RegisterAll s_registerAll;

}  // namespace

}  // namespace mion
