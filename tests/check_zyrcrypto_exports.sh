#!/usr/bin/env bash
# Fails unless libzyrcrypto.so exports exactly the entry points of its version
# script (no OpenSSL name, nothing internal).
set -euo pipefail
lib="$1"
map="$2"
want=$(grep -E '^ +[A-Za-z_][A-Za-z0-9_]*;$' "$map" | tr -d ' ;' | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^ZYRCRYPTO_1$' | sed 's/@@*ZYRCRYPTO_1$//' | sort)
if [ "$want" != "$have" ]; then
  echo "libzyrcrypto.so exports differ from its version script:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
unversioned=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v 'ZYRCRYPTO_1' || true)
if [ -n "$unversioned" ]; then
  echo "names outside the library's version node: $unversioned"
  exit 1
fi
echo "exports ok: $(echo "$have" | wc -l) entry points"
