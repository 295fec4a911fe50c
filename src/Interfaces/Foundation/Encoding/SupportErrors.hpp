// Error definitions of the support layer.
#pragma once

#include "mio/base/impl/error_code.hpp"

MION_DECLARE_ERROR(support, ERR_SUPPORT_INVALID_CHARACTER_ENCODING);
