#!/usr/bin/env bash
# Fails when a file of one static library includes a header of a library it may
# not use. The folders of each library and the libraries it may use come from
# the qesa_library() calls in src/CMakeLists.txt (DEPS, followed transitively), so
# a new layer is checked as soon as it has its entry there.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "$root" <<'EOF'
import os, re, sys

root = sys.argv[1]
src = os.path.join(root, "src")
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

include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
bad = []
checked = 0
for dirpath, _, files in os.walk(src):
    for f in files:
        if not f.endswith((".cpp", ".hpp", ".h", ".c", ".inl")):
            continue
        path = os.path.join(dirpath, f)
        lib = layer(path)
        if lib is None:
            continue  # the product and folders of no static library
        may = allowed(lib) | {lib}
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
                if other is not None and other not in may:
                    bad.append(f"{os.path.relpath(path, root)}:{number}: {lib} includes {other} header {target}")

if bad:
    print("includes across the layer order:")
    print("\n".join(bad))
    sys.exit(1)
print(f"layers ok: {checked} files in {len(set(folders.values()))} libraries")
EOF
