// Local time that runs on without a jump across the end of daylight-saving
// time: inside the double interval (the readings that repeat when the clocks
// go back) the local clock runs at half speed, and mktime_cont inverts that.
// The caching forms are process-wide without a lock; callers serialise them.
#pragma once

#include <ctime>

extern "C" {

typedef const char* (*ContLoctParamReader)(const char* name);

struct tm* localtime_cont(const time_t* time);
struct tm* localtime_cont_r(const time_t* time, struct tm* result);
time_t mktime_cont(struct tm* broken);
char* ctime_cont(const time_t* time);
// `buffer` holds at least 26 bytes.
char* ctime_cont_r(const time_t* time, char* buffer);

// 1 inside a double interval, 0 outside, -1 when a conversion failed.
int IsDoubleInterval(time_t time);
int IsDoubleInterval_GetInterval(time_t time, time_t* start, time_t* end);

// Value null or "on": continuous time on; "off": off; 0. Anything else: 1.
int abSet_contloctime(const char* name, const char* value, ...);
int abTest_contloctime(void);
void ContLoct_Init(ContLoctParamReader reader);

}  // extern "C"
