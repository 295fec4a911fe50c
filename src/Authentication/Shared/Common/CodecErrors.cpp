/*
 * Builds and throws the errors for messages that break a limit of the codec. Keeping them out of
 * line leaves the size and write functions with a plain test and a call. File and line in the
 * exception name the place here, not the caller, so the text has to tell the errors apart.
 */
#include "Authentication/Shared/Common/CodecErrors.hpp"

#include "mio/base/impl/exception_classes.hpp"

namespace Authentication {
namespace impl {

void throwEmptyParameterPointer() {
  mion::null_pointer e(__FILE__, __LINE__, "empty pointer for parameter");
  mion::tThrow(e);
}

void throwParameterTooBig() {
  mion::out_of_range e(__FILE__, __LINE__, "size of parameter bigger then 2 Bytes");
  mion::tThrow(e);
}

void throwNoParameters() {
  mion::out_of_range e(__FILE__, __LINE__, "no parameters to write");
  mion::tThrow(e);
}

void throwTooManyParametersForSize() {
  mion::out_of_range e(__FILE__, __LINE__, "too many parameters (>255) parameters to write");
  mion::tThrow(e);
}

void throwTooManyParametersToWrite(std::size_t count) {
  mion::out_of_range e(__FILE__, __LINE__, "too many parameters to write: $paramCount$ > 255");
  // The argument's name must match the placeholder between the dollar signs. A count of 300 reads
  // "too many parameters to write: 300 > 255".
  e << mion::message_argument<unsigned long>("paramCount", count);
  mion::tThrow(e);
}

void throwSizeOverflow(std::size_t index) {
  mion::overflow_error e(__FILE__, __LINE__, "adding param[$paramNr$] would overflow!");
  e << mion::message_argument<unsigned long>("paramNr", index);
  mion::tThrow(e);
}

void throwCodecTooBig(std::size_t size, std::size_t max) {
  mion::out_of_range e(__FILE__, __LINE__, "needed size bigger then max codec size: $codecSize$ > $max$");
  e << mion::message_argument<unsigned long>("codecSize", size) << mion::message_argument<unsigned long>("max", max);
  mion::tThrow(e);
}

}  // namespace impl
}  // namespace Authentication
