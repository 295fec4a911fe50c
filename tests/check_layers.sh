#!/usr/bin/env bash
# Fails when a file of one static library includes a header of a library it may
# not use. The folders of each library and the libraries it may use come from
# the qesa_library() calls in src/CMakeLists.txt (DEPS, followed transitively), so
# a new layer is checked as soon as it has its entry there.
# Inside the connectivity library the same holds for its rooms (ROOMS below),
# inside the secure store library for its ordered folders (FOLDERS),
# and the call interface reaches the library through its public handles (and
# the few services named in KINTAR_MAY).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "$root" <<'EOF'
import os, re, sys

root = os.path.abspath(sys.argv[1])
src = os.path.join(root, "src")

# The rooms of the connectivity library from the ground up: a room includes
# only rooms before it. A lower room that must tell a higher one something
# calls an interface of its own that the higher room implements.
VELQOR = "Interfaces/VELQOR"
ROOMS = [
    "Values", "Transport", "Packet",  # the ground
    "Connection",
    "Conversion", "ColumnCiphers",  # the column ciphers the translators call
    "Lob",
    "ResultSet",
    "Statement",
    "ParameterData", "Tables", "Routing", "ClientEncryption",  # features that run statements
    "Public",
    "Xa",
]
# The call interface sees the public handles, the public value types
# (Values/VELQOR_*.hpp) and the library-wide services its own handles stand
# on: the runtime, the version and the allocation helper. Nothing else of the
# library: it fills connect properties through their public handle, too.
KINTAR = "Interfaces/kintar"
KINTAR_MAY = ("Public/", "Transport/ClientRuntime.hpp", "Transport/BuildInfo.hpp", "Transport/HandleAllocation.hpp")
# Folders of one library that stand in an order of their own, from the ground
# up: a folder includes only folders before it. The 16-bit string layer lies
# below the NLS functions built on it.
FOLDERS = ["i18n", "flat"]
# Upward includes not yet turned: (room, room) -> the files that still have one.
# Only ever shrinks.
UPWARD_LEFT = {}

cmake = open(os.path.join(src, "CMakeLists.txt")).read()
cmake = re.sub(r"#[^\n]*", "", cmake)

variables = {}
for name, body in re.findall(r"\bset\(\s*(\w+)\s+([^)]*)\)", cmake):
    words = [w for w in body.split() if w != "PARENT_SCOPE"]
    if "${" + name + "}" not in words:  # set(X ${X} PARENT_SCOPE) only passes X up
        variables[name] = words

def expand(words):
    out = []
    for w in words:
        m = re.fullmatch(r"\$\{(\w+)\}", w)
        out += expand(variables.get(m.group(1), [])) if m else [w]
    return out

folders = {}  # folder under src/ -> library
deps = {}
for name, body in re.findall(r"\bqesa_library\(\s*(\w+)\s+([^)]*)\)", cmake):
    section, parts = None, {"DIRS": [], "EXCLUDE": [], "DEPS": []}
    for w in expand(body.split()):
        if w in ("DIRS", "EXCLUDE", "DEPS", "SYSTEM_LIBS"):
            section = w
        elif section in parts:
            parts[section].append(w)
    for d in parts["DIRS"]:
        folders[d.strip("/")] = name
    deps[name] = parts["DEPS"]

def allowed(lib, seen=None):
    seen = set() if seen is None else seen
    for d in deps.get(lib, []):
        if d not in seen:
            seen.add(d)
            allowed(d, seen)
    return seen

def layer(path):
    # Longest folder wins: a layer may sit inside another one's tree.
    rel = os.path.relpath(path, src)
    best = None
    for folder, lib in folders.items():
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, lib)
    return best[1] if best else None

def room(rel):
    """The room of a path under src/, or None outside the connectivity library."""
    parts = rel.split("/")
    if rel.startswith(VELQOR + "/") and len(parts) > 3:
        return parts[2]
    return None

def folder_fault(rel, target_rel):
    here, there = (rel.split("/")[0], target_rel.split("/")[0])
    if here == there or here not in FOLDERS or there not in FOLDERS:
        return None
    if FOLDERS.index(there) > FOLDERS.index(here):
        return f"folder {here} includes {there}, which stands above it"
    return None

def room_fault(rel, target_rel):
    if rel.startswith(KINTAR + "/") and target_rel.startswith(VELQOR + "/"):
        inside = target_rel[len(VELQOR) + 1:]
        public_type = inside.startswith("Values/") and os.path.basename(inside).startswith("VELQOR_")
        if not inside.startswith(KINTAR_MAY) and not public_type:
            return f"kintar reaches past the public handles to {inside}"
        return None
    here, there = room(rel), room(target_rel)
    if here is None or there is None or here == there:
        return None
    for r in (here, there):
        if r not in ROOMS:
            return f"room {r} is missing from ROOMS"
    if ROOMS.index(there) > ROOMS.index(here):
        if rel in UPWARD_LEFT.get((here, there), ()):
            still_upward.add((here, there, rel))
            return None
        return f"room {here} includes {there}, which stands above it"
    return None

still_upward = set()
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
bad = []
checked = 0
for dirpath, _, files in os.walk(src):
    for f in files:
        if not f.endswith((".cpp", ".hpp", ".h", ".c", ".inl")):
            continue
        path = os.path.join(dirpath, f)
        lib = layer(path)
        rel = os.path.relpath(path, src)
        if lib is None and not rel.startswith(KINTAR + "/"):
            continue  # folders of no static library
        may = allowed(lib) | {lib} if lib is not None else None
        checked += 1
        with open(path, errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = include.match(line)
                if not m:
                    continue
                target = m.group(1)
                # Quoted includes resolve next to the file first, then from src/.
                candidates = [os.path.normpath(os.path.join(dirpath, target)), os.path.normpath(os.path.join(src, target))]
                found = next((c for c in candidates if os.path.exists(c)), None)
                if found is None or not found.startswith(src + "/"):
                    continue
                other = layer(found)
                if may is not None and other is not None and other not in may:
                    bad.append(f"{os.path.relpath(path, root)}:{number}: {lib} includes {other} header {target}")
                for fault in (room_fault(rel, os.path.relpath(found, src)), folder_fault(rel, os.path.relpath(found, src))):
                    if fault:
                        bad.append(f"{os.path.relpath(path, root)}:{number}: {fault}")

for (here, there), files in UPWARD_LEFT.items():
    for rel in files:
        if (here, there, rel) not in still_upward:
            bad.append(f"src/{rel}: no longer includes {there}; take it off UPWARD_LEFT")

if bad:
    print("includes across the layer order:")
    print("\n".join(bad))
    sys.exit(1)
print(f"layers ok: {checked} files in {len(set(folders.values()))} libraries, {len(ROOMS)} rooms and {len(FOLDERS)} ordered folders")
EOF
