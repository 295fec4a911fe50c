/*
 * Sets and reports how much is traced, through a level per component, a global level, levels per
 * thread record, hooks and indentation. Components sit in ctrcadm from index 1 to next_free_comp -
 * 1, and Component turns a handle into such an entry or null. CTrcSwitch saves the old state as a
 * letter string through CTrcActComps, computes new levels with NewLevel, then prints the result
 * and runs the hooks. It refuses to work until init_done is 1, which CTrcGetParam and CTrcSetParam
 * set.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "i18n/zyru16/u16_str.hpp"
#include "krn/dptrc/dptrace_internal.hpp"

using namespace dptrc;

namespace {

constexpr int kListSize = 2010;
// CTrcSwitch hands out this buffer as the previous letters, so the next such request overwrites
// what an earlier caller still points to.
char istr[kListSize];

// Notice at global level 1 or more, written whatever the entry level.
template <typename... Values>
void LevelNotice(void* handle, const char* format, Values... values) {
  if (ct_level < 1) return;
  // WriteTrace drops text for a component whose level is below EntLev, so the threshold is 1
  // during the call. It is 2 afterwards, whatever it was before.
  EntLev = 1;
  dptrc_recursion_count = 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  DpTrc(handle, format, values...);
#pragma GCC diagnostic pop
  dptrc_recursion_count = 0;
  EntLev = 2;
}

void WrongHandleError(void* handle, const char* text) {
  if (ct_level < 1) return;
  CTrcSaveLocation(__FILE__, __LINE__);
  DpTrcErr(handle, "%s", text);
}

CTRC_COMP_ADM* Component(void* handle) { return IsHandle(handle) ? static_cast<CTRC_COMP_ADM*>(handle) : nullptr; }

// Lower-case letters select level 1 and upper-case ones upperLevel; mode 2 lowers them to 0 and 1
// instead. Mode 3 clears components not named, other modes leave those alone. With "aB", mode 3
// and upperLevel 3, A gets 1, B gets 3 and C gets 0.
int NewLevel(CTRC_COMP_ADM const& entry, const char* letters, int mode, int upperLevel) {
  char const lower = static_cast<char>(std::tolower(entry.comp_id));
  char const upper = static_cast<char>(std::toupper(entry.comp_id));
  // strchr also finds the terminating zero, so without the second test a comp_id of 0 would match
  // every list.
  if (std::strchr(letters, lower) != nullptr && lower != '\0') return mode == 2 ? 0 : 1;
  if (std::strchr(letters, upper) != nullptr && upper != '\0') return mode == 2 ? 1 : upperLevel;
  return mode == 3 ? 0 : entry.level;
}

void SetAll(int level) {
  for (int i = 1; i < next_free_comp; ++i) ctrcadm[i].level = level;
}

}  // namespace

extern "C" {

// The buffer must hold kListSize bytes. Any nonzero level other than 1 shows comp_id as stored, so
// 2 and 3 look alike. An empty table gives "all", as both counts are 0.
char* CTrcActComps(char* buffer) {
  int const n = next_free_comp - 1;
  int a = 0, b = 0;
  for (int i = 1; i < next_free_comp; ++i) {
    if (ctrcadm[i].level == 1)
      ++a;
    else if (ctrcadm[i].level != 0)
      ++b;
  }
  buffer[0] = '\0';
  if (a == n) {
    strcpy_sRFB(buffer, kListSize, "all");
    return buffer;
  }
  if (b == n) {
    strcpy_sRFB(buffer, kListSize, "All");
    return buffer;
  }
  std::size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < kListSize) buffer[at++] = c, buffer[at] = '\0';
  };
  if (a + b == n) {
    // With every component active only the smaller group is listed: four at level 1 and C at 2
    // give "all, C", while D at 1 and four at 2 give "All, d". A tie takes the "All, " form.
    bool const fewHigh = b < a;
    strcpy_sRFB(buffer, kListSize, fewHigh ? "all, " : "All, ");
    at = std::strlen(buffer);
    for (int i = 1; i < next_free_comp; ++i) {
      int const level = ctrcadm[i].level;
      if (fewHigh && level > 1) put(static_cast<char>(ctrcadm[i].comp_id));
      if (!fewHigh && level == 1) put(static_cast<char>(std::tolower(ctrcadm[i].comp_id)));
    }
    return buffer;
  }
  for (int i = 1; i < next_free_comp; ++i) {
    int const level = ctrcadm[i].level;
    if (level == 1)
      put(static_cast<char>(std::tolower(ctrcadm[i].comp_id)));
    else if (level != 0)
      put(static_cast<char>(ctrcadm[i].comp_id));
  }
  return buffer;
}

int CTrcPrintAct(void) {
  if (ctrc_fp == nullptr) return -1;
  char list[kListSize];
  CTrcActComps(list);
  Notice("*\n*  ACTIVE TRACE LEVEL           %d\n", ct_level);
  Notice("*  ACTIVE TRACE COMPONENTS      %s\n*\n", list);
  return 0;
}

int CTrcSwitch(const char* letters, int flags, int level, char** previousLetters, int* previousLevel) {
  if (ctrc_fp == nullptr || init_done != 1) return -1;
  if (previousLetters != nullptr) *previousLetters = CTrcActComps(istr);
  if (previousLevel != nullptr) *previousLevel = ct_level;
  int mode = flags & 0x7F;
  bool const raise = (flags & 0x80) != 0;
  // With bit 0x80, level applies to upper-case letters and ct_level follows the highest component:
  // "aB", flags 0x83 and level 2 give A 1, B 2 and ct_level 2. Without it, upper case means 3 and
  // a level of 0 or more goes to ct_level.
  int const upperLevel = raise ? level : 3;
  bool const given = letters != nullptr;
  int highest = 0;
  bool any = false;
  if (given) {
    if (std::strncmp(letters, "All", 3) == 0) {
      if (mode != 3) return -1;
      SetAll(upperLevel);
      letters += 3;
      // Mode 1 keeps the level just set for components not named after the prefix, where mode 3
      // would clear them again.
      mode = 1;
    }
    if (std::strncmp(letters, "all", 3) == 0) {
      if (mode != 3) return -1;
      SetAll(1);
      letters += 3;
      mode = 1;
    }
    for (int i = 1; i < next_free_comp; ++i) {
      ctrcadm[i].level = NewLevel(ctrcadm[i], letters, mode, upperLevel);
      if (!any || ctrcadm[i].level > highest) highest = ctrcadm[i].level;
      any = true;
    }
  }
  if (raise && given) {
    if (any) ct_level = highest;
  } else if (level >= 0) {
    ct_level = level;
  }
  if (given || level >= 0) CTrcPrintAct();
  CallHooks(0, next_free_comp - 1);
  return 0;
}

int CTrcGetParam(void* handle, int code, ...) {
  init_done = 1;
  va_list arguments;
  va_start(arguments, code);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  CTRC_COMP_ADM* comp = Component(handle);
  switch (code) {
    case CTP_TRCLEVEL:
      if (ctrc_fp == nullptr) return -1;
      *static_cast<int*>(out) = comp != nullptr ? EffectiveLevel(*comp) : ct_level;
      return 0;
    case CTP_FILEPOINTER: {
      if (ctrc_fp == nullptr) return -1;
      CTRC_THR_ADM const* record = comp != nullptr && comp->thr_adm != nullptr ? comp->thr_adm : &ctrc_thr_adm;
      *static_cast<FILE**>(out) = record->fp != nullptr ? record->fp : ctrc_fp;
      return 0;
    }
    case CTP_HOOKFUNC:
      if (comp == nullptr) {
        WrongHandleError(handle, "CTrcGetParam: Wrong handle for CTP_HOOKFUNC\n");
        return -1;
      }
      *static_cast<CTRC_HOOK*>(out) = comp->hook;
      return 0;
    default:
      return -1;
  }
}

int CTrcSetParam(void* handle, int code, ...) {
  init_done = 1;
  CTRC_COMP_ADM* comp = Component(handle);
  bool const processFile = handle != nullptr && handle == ctrc_fp;
  if (comp == nullptr && !processFile) return -1;
  va_list arguments;
  va_start(arguments, code);
  int rc = -1;
  switch (code) {
    case CTP_TRCLEVEL: {
      int const value = va_arg(arguments, int);
      // The notices go out before the value is stored, so the old level decides: a global switch
      // from 2 to 0 is announced, one from 0 to 2 is not.
      LevelNotice(handle, "*\n");
      LevelNotice(handle, "* SWITCH TRC-LEVEL to %d\n", value);
      LevelNotice(handle, "*\n");
      if (comp != nullptr) {
        comp->level = value;
        int const index = static_cast<int>(comp - ctrcadm);
        CallHooks(index, index);
      } else {
        ct_level = value;
        CallHooks(0, next_free_comp - 1);
      }
      rc = 0;
      break;
    }
    case CTP_FILEPOINTER:
      if (ctrc_fp != nullptr) LevelNotice(ctrc_fp, "CTrcSetParam: cannot set the filepointer.\n");
      break;
    case CTP_HOOKFUNC: {
      CTRC_HOOK const hook = va_arg(arguments, CTRC_HOOK);
      if (comp != nullptr) {
        comp->hook = hook;
        int const index = static_cast<int>(comp - ctrcadm);
        CallHooks(index, index);
        rc = 0;
      } else {
        WrongHandleError(handle, "CTrcSetParam: Wrong handle\n");
      }
      break;
    }
    default:
      break;
  }
  va_end(arguments);
  return rc;
}

// A component without its own thread record shares ctrc_thr_adm, so the level then counts for all
// such components. Setting thr_spec_trace makes WriteTrace and WriteError check these levels.
int CTrcThrSetTraceLevel(void* handle, int level) {
  CTRC_COMP_ADM* comp = Component(handle);
  if (comp == nullptr) {
    if (ctrc_fp != nullptr) LevelNotice(ctrc_fp, "CTrcThrClose: wrong handle\n");
    return -1;
  }
  (comp->thr_adm != nullptr ? comp->thr_adm : &ctrc_thr_adm)->level = level;
  thr_spec_trace = 1;
  return 0;
}

int CTrcThrGetTraceLevel(void* handle) {
  CTRC_COMP_ADM* comp = Component(handle);
  if (comp == nullptr) {
    if (ctrc_fp != nullptr) LevelNotice(ctrc_fp, "CTrcThrClose: wrong handle\n");
    return -1;
  }
  if (thr_spec_trace == 0) return 2147483647;
  return (comp->thr_adm != nullptr ? comp->thr_adm : &ctrc_thr_adm)->level;
}

void CTrcThrResetTrace(void) { thr_spec_trace = 0; }

int CTrcChangeHdlIndent(void* handle, int delta) {
  // Summed wide and saturated: the prefix shows at most 31 blanks anyway.
  if (CTRC_COMP_ADM* comp = Component(handle))
    comp->indent = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{comp->indent} + delta, 0, INT_MAX));
  dptrc_recursion_count = 0;
  return 0;
}

int CTrcSetHdlIndent(void* handle, int depth) {
  if (CTRC_COMP_ADM* comp = Component(handle)) comp->indent = depth < 0 ? 0 : depth;
  dptrc_recursion_count = 0;
  return 0;
}

int CTrcChangeGlobalIndent(int delta) {
  // Clamping at 0 happens per component, so opposite calls need not cancel out: indents 1 and 3
  // become 0 and 1 with -2, then 2 and 3 with +2.
  for (int i = 1; i < next_free_comp; ++i) CTrcChangeHdlIndent(&ctrcadm[i], delta);
  return 0;
}

int CTrcSetGlobalIndent(int depth) {
  for (int i = 1; i < next_free_comp; ++i) CTrcSetHdlIndent(&ctrcadm[i], depth);
  return 0;
}

}  // extern "C"
