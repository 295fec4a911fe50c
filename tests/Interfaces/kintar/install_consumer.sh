#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a C consumer and
# a C++ one against it twice: with pkg-config and with find_package(kintar). All
# run. Every installed header must compile alone.
# Usage: install_consumer.sh <build dir> <consumer source dir> [extra compiler and linker flags]
set -euo pipefail
build=$1
source=$2
extra=${3:-}
work=$(mktemp -d /tmp/kintar_install_XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/kintar.h"
test -f "$prefix/include/kintar_kernel.h"
test -f "$prefix/include/kintar_store.h"
soname=$(readelf -d "$prefix"/lib*/libkintar.so.*.*.* | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
test "$soname" = "libkintar.so.2" || { echo "unexpected SONAME '$soname'"; exit 1; }

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kintar.pc)")
libdir=$(pkg-config --variable=libdir kintar)
# The maker's crypto library lies beside libkintar.so, whose run path names its own folder.
test -f "$libdir/libzyrcrypto.so" || { echo "libzyrcrypto.so not installed beside libkintar.so"; exit 1; }
readelf -d "$libdir"/libkintar.so.*.*.* | grep -q 'R.*PATH.*\[\$ORIGIN\]' || { echo "libkintar.so without \$ORIGIN run path"; exit 1; }
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic $extra "$source/kintar_consumer.c" \
  $(pkg-config --cflags --libs kintar) -o "$work/with_pkgconfig"
LD_LIBRARY_PATH=$libdir "$work/with_pkgconfig"
# The kernel runtime: its header and library from a C program, then by name through dlopen.
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic $extra "$source/kernel_consumer.c" \
  $(pkg-config --cflags --libs kintar) -o "$work/kernel_with_pkgconfig"
LD_LIBRARY_PATH=$libdir "$work/kernel_with_pkgconfig"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic $extra "$source/kernel_dlopen.c" -ldl -o "$work/kernel_dlopen"
mkdir "$work/store"
"$work/kernel_dlopen" "$(ls "$libdir"/libkintar.so.*.*.*)" "$work/store"

# Every installed header compiles alone, as C++, by g++ and by clang++, with no
# other flags than pkg-config's: a header that includes one not installed, or
# needs another included before it, fails here. Each is included twice (its guard).
test -f "$prefix/include/VELQOR/VELQOR.hpp"
cflags=$(pkg-config --cflags kintar)
headers=$(cd "$prefix/include" && find . -type f \( -name '*.h' -o -name '*.hpp' \) | sed 's|^\./||' | sort)
for compiler in g++ clang++; do
  for header in $headers; do
    # shellcheck disable=SC2086
    printf '#include <%s>\n#include <%s>\n' "$header" "$header" |
      "$compiler" -std=c++17 -Wall -Wextra -Werror -pedantic -fsyntax-only -x c++ $cflags - ||
      { echo "--- $header does not compile alone ($compiler)"; exit 1; }
  done
done
# The C++ entry points are exported: a program linking only against the
# installed library makes an environment over the runtime.
# shellcheck disable=SC2046,SC2086
c++ -std=c++17 -Wall -Wextra -Werror -pedantic $extra "$source/velqor_consumer.cpp" \
  $(pkg-config --cflags --libs kintar) -o "$work/velqor_with_pkgconfig"
LD_LIBRARY_PATH=$libdir "$work/velqor_with_pkgconfig"

cmake -S "$source" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$extra" -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake" >/dev/null
# The imported target carries the library's full path; the run path finds it.
"$work/cmake/kintar_consumer"
"$work/cmake/kernel_consumer"
"$work/cmake/velqor_consumer"
