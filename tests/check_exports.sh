#!/usr/bin/env bash
# Fails when libkintar.so exports a name outside its public interface, when a
# name its linker map lists one by one (a C name, or a quoted C++ one) is not
# exported, or when it exports a name the C library defines too (the
# library's would take the place of the host's, or the other way round).
# Usage: check_exports.sh <libkintar.so> <kintar.map>
set -euo pipefail
lib="$1"
map="$2"
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)

# The names of the global section before its C++ block, without patterns.
listed=$(sed -n '/global:/,/extern "C++"/p' "$map" | sed -e 's|/\*.*\*/||' -e 's/global://' -e 's/extern "C++".*//' |
  tr ';' '\n' | tr -d ' \t' | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | sort -u)

# The C++ names its C++ block lists whole, demangled: the quoted ones (the
# linker takes a quoted name literally, its "*" a pointer).
listed_cxx=$(sed -n '/extern "C++"/,/local:/p' "$map" | sed 1d | grep -o '"[^"]*"' | tr -d '"' | sort -u)

bad=$(comm -23 <(echo "$exported") <(echo "$listed") | c++filt | grep -v -x -F -f <(echo "$listed_cxx") | grep -v -E \
  '^(kintar_[A-Za-z0-9_]+|(typeinfo( name)? for |vtable for )?(VELQOR::)?VELQOR_[A-Za-z0-9_]+(::.*)?|_init|_fini|_edata|_end|__bss_start|[A-Z_]+@@?[A-Z0-9_.]+)$' || true)
if [ -n "$bad" ]; then
  echo "libkintar.so exports internal names:"
  echo "$bad"
  exit 1
fi

missing=$(comm -13 <(echo "$exported") <(echo "$listed"); comm -13 <(echo "$exported" | c++filt | sort -u) <(echo "$listed_cxx"))
if [ -n "$missing" ]; then
  echo "names the linker map lists but libkintar.so does not export:"
  echo "$missing"
  exit 1
fi

# A public handle class that has a virtual table exports it with its type
# information: a C++ program's dynamic_cast, exception or sanitizer check needs them.
exported_cxx=$(echo "$exported" | c++filt)
all_cxx=$(nm -C --defined-only "$lib" | cut -c20- | sort -u)
unexported=$(echo "$exported_cxx" | grep -oE '^VELQOR::VELQOR_[A-Za-z0-9_]+::' | sed 's/::$//' | sort -u |
  while read -r class; do
    for what in "vtable for" "typeinfo for"; do
      if grep -qxF "$what $class" <<<"$all_cxx" && ! grep -qxF "$what $class" <<<"$exported_cxx"; then
        echo "$what $class"
      fi
    done
  done)
if [ -n "$unexported" ]; then
  echo "public handle classes whose virtual table or type information stays inside:"
  echo "$unexported"
  exit 1
fi

libc=$(cc -print-file-name=libc.so.6)
libm=$(cc -print-file-name=libm.so.6)
system=$(nm -D --defined-only "$libc" "$libm" 2>/dev/null | awk 'NF >= 3 {print $NF}' | sed 's/@.*//' | sort -u)
clash=$(comm -12 <(echo "$exported" | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$') <(echo "$system"))
if [ -n "$clash" ]; then
  echo "libkintar.so exports names the C library defines too:"
  echo "$clash"
  exit 1
fi
echo "exports ok: $(echo "$exported" | wc -l) symbols, $(echo "$listed" | wc -l) listed by name"
