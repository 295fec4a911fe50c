// Thread-safe forms of classic system functions. The terminal name lives in
// a buffer of the calling thread; it is ThrTtyname, not ttyname, so the C
// library's own function is never replaced.
#pragma once

#include <cstddef>
#include <ctime>

extern "C" {

char* ThrAsctime(const struct tm* broken, char* buffer);
char* ThrCtime(const time_t* time, char* buffer);
struct tm* ThrLocaltime(const time_t* time, struct tm* result);
struct tm* ThrGmtime(const time_t* time, struct tm* result);
int ThrRand(unsigned int* seed);
char* ThrStrtok(char* s, const char* delimiters, char** saved);
// The system's text when shorter than `size`, else "(%d) - error text too
// long" or "(%d) - illegal errno" cut to `size`; null for a size below 1.
char* ThrStrError(int number, char* buffer, std::size_t size);
// Valid until the same thread calls again; null when fd is no terminal.
char* ThrTtyname(int fd);

}  // extern "C"
