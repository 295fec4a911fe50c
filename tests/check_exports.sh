#!/usr/bin/env bash
# Fails when libkintar.so exports a name outside its public interface.
set -euo pipefail
lib="$1"
bad=$(nm -D --defined-only "$lib" | awk '{print $NF}' | c++filt | grep -v -E \
  '^(kintar_[A-Za-z0-9_]+|kintar_global_allocator\(\)|GlobalAPI|VELQOR_DetachDynamicLibrary|(typeinfo( name)? for |vtable for )?(VELQOR::)?VELQOR_[A-Za-z0-9_]+(::.*)?|_init|_fini|_edata|_end|__bss_start|[A-Z_]+@@?[A-Z0-9_.]+)$' || true)
if [ -n "$bad" ]; then
  echo "libkintar.so exports internal names:"
  echo "$bad"
  exit 1
fi
echo "exports ok: $(nm -D --defined-only "$lib" | wc -l) symbols"
