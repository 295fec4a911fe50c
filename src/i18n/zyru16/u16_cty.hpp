// Classes and simple case maps of single UTF-16 code units, from fixed tables
// (Unicode 3.1, Basic Multilingual Plane) independent of the process locale.
// Arguments are code units 0-FFFF; results 1 or 0.
#pragma once

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

int isupperU16(int unit);
int islowerU16(int unit);
int isalphaU16(int unit);
int isalnumU16(int unit);
int isprintU16(int unit);
int isgraphU16(int unit);
int ispunctU16(int unit);
int isxdigitU16(int unit);
int isspaceU16(int unit);
int iscntrlU16(int unit);
// Units without a mapping map to themselves.
int tolowerU16(int unit);
int toupperU16(int unit);

}  // extern "C"
#pragma GCC visibility pop
