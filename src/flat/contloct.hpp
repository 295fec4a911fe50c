// Local time that runs on without a jump across the end of daylight-saving
// time, declared in the installed header: inside the double interval the local
// clock runs at half speed, and mktime_cont inverts that.
#pragma once

#include <ctime>

#include "krn/include/kintar_kernel.h"
