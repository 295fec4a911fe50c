/*
 * Defines the support layer's invalid-encoding error, number 200901, with its text.
 */
#include "Interfaces/Foundation/Encoding/SupportErrors.hpp"

MION_DEFINE_ERROR(support, ERR_SUPPORT_INVALID_CHARACTER_ENCODING, 200901, "Invalid character encoding")
