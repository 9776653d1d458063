#!/usr/bin/env python3
"""Checks that every area of src/ includes only its own layer and the layers below it.

Prints each #include that reaches up a layer, as "file:line: area includes
header (layer above)", and each area library that links one above it, and
exits 1 when there is any, 0 when there is none.
Usage: check-layers.py [source root, default: the src/ beside this script]
       check-layers.py --self-test   (checks the checker on trees it makes)
"""
import os
import re
import subprocess
import sys
import tempfile

# The layers, lowest first. An area is a folder under src/; a folder not named
# here belongs to the nearest named folder above it (src/terrain/foliage is
# terrain). Areas on one row share a layer and may include each other.
LAYERS = [
    # Stand-ins for the operating system and the vendor SDKs: they know
    # nothing of the engine.
    ["platform/os", "platform/cg", "platform/physx"],
    # Foundation services.
    ["base/util", "base/3d", "base/math", "base/io", "base/log", "base/net"],
    # Render device, shaders and materials.
    ["render"],
    # Nodes, geometry, animation, particles and the scene renderer.
    ["scenegraph"],
    # Terrain, density maps and foliage: nodes of the scene graph.
    ["terrain"],
    # The scene-file loader builds every kind of node, terrain included;
    # physics and audio reach it only through the hooks it owns.
    ["scenefile"],
    ["physics"],
    ["audio"],
    # The script host and the bindings over every area below.
    ["script"],
    # The application shell drives them all.
    ["app"],
]

# Every area's library is named after its folder: base/log is base_log.
def library_name(area):
    return area.replace("/", "_")


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")


def layer_of(path, ranks):
    """The (area, rank) of a path relative to src/, or None outside every area."""
    parts = path.replace("\\", "/").split("/")
    for length in range(len(parts), 0, -1):
        area = "/".join(parts[:length])
        if area in ranks:
            return area, ranks[area]
    return None


def check_links(root, ranks):
    """The area libraries that a folder's CMakeLists.txt names from a layer above it."""
    libraries = {library_name(area): (area, rank) for area, rank in ranks.items()}
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        if "CMakeLists.txt" not in files:
            continue
        relative = os.path.relpath(folder, root).replace(os.sep, "/")
        own = layer_of(relative, ranks)
        if own is None:
            continue
        path = os.path.join(folder, "CMakeLists.txt")
        with open(path, encoding="utf-8", errors="replace") as lists:
            for number, line in enumerate(lists, 1):
                code = line.split("#", 1)[0]
                for word in re.findall(r"[A-Za-z0-9_]+", code):
                    target = libraries.get(word)
                    if target is not None and target[1] > own[1]:
                        found.append("%s/CMakeLists.txt:%d: %s links %s (%s is a layer above)"
                                     % (relative, number, own[0], word, target[0]))
    return found


def check_area_list(root, ranks):
    """ORV_AREAS in cmake/OrvaneTargets.cmake, if there, must run lowest layer first."""
    path = os.path.normpath(os.path.join(root, "..", "cmake", "OrvaneTargets.cmake"))
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as lists:
        match = re.search(r"set\(ORV_AREAS\s([^)]*)\)", lists.read())
    if not match:
        return []
    found = []
    highest = None
    for area in match.group(1).split():
        placed = layer_of(area, ranks)
        if placed is None:
            found.append("cmake/OrvaneTargets.cmake: ORV_AREAS names %s, which belongs to no layer" % area)
        elif highest is not None and placed[1] < highest[1]:
            found.append("cmake/OrvaneTargets.cmake: ORV_AREAS lists %s after %s, a layer above it"
                         % (area, highest[0]))
        else:
            highest = placed
    return found


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def self_test():
    """The checker passes a tree that looks down and flags each way of looking up."""
    script = os.path.abspath(__file__)
    with tempfile.TemporaryDirectory(prefix="orvane-check-layers-") as tree:
        src = os.path.join(tree, "src")
        write(os.path.join(src, "render", "Device.h"), '#include "base/log/Log.h"\n')
        write(os.path.join(src, "render", "CMakeLists.txt"), "orv_library(render DEPS base_log)\n")
        write(os.path.join(src, "terrain", "foliage", "Cell.cpp"), '#include "Cell.h"\n#include "render/Device.h"\n')
        write(os.path.join(src, "base", "log", "Log.h"), "// nothing\n")
        areas = os.path.join(tree, "cmake", "OrvaneTargets.cmake")
        write(areas, "set(ORV_AREAS\n  base/log\n  render\n  terrain\n)\n")
        clean = subprocess.run([sys.executable, script, src], capture_output=True, text=True)
        if clean.returncode != 0:
            print("self-test: a tree that looks down was flagged:\n" + clean.stdout)
            return 1
        write(os.path.join(src, "base", "log", "Log.h"), '#include "app/Main.h"\n')
        write(os.path.join(src, "scenefile", "Loader.cpp"), '#include "physics/Body.h"\n')
        write(os.path.join(src, "render", "CMakeLists.txt"), "orv_library(render DEPS base_log scenegraph)\n")
        write(os.path.join(src, "odd", "Thing.cpp"), "\n")
        write(areas, "set(ORV_AREAS\n  render\n  base/log\n)\n")
        dirty = subprocess.run([sys.executable, script, src], capture_output=True, text=True)
        expected = [
            "base/log/Log.h:1: base/log includes app/Main.h",
            "scenefile/Loader.cpp:1: scenefile includes physics/Body.h",
            "render/CMakeLists.txt:1: render links scenegraph",
            "odd: folder belongs to no layer",
            "ORV_AREAS lists base/log after render",
        ]
        missing = [line for line in expected if line not in dirty.stdout]
        if dirty.returncode != 1 or missing:
            print("self-test: exit %d, not flagged: %s\n%s" % (dirty.returncode, missing, dirty.stdout))
            return 1
    print("check-layers: self-test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    if not os.path.isdir(root):
        print("check-layers: no source folder " + root, file=sys.stderr)
        return 2
    ranks = {area: rank for rank, row in enumerate(LAYERS) for area in row}

    violations = []
    unplaced = set()
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            own = layer_of(relative, ranks)
            if own is None:
                unplaced.add(os.path.dirname(relative) or relative)
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = layer_of(match.group(1), ranks)
                    # Same-folder includes ("Foo.h") and generated headers
                    # name no area.
                    if target is not None and target[1] > own[1]:
                        violations.append("%s:%d: %s includes %s (%s is a layer above)"
                                          % (relative, number, own[0], match.group(1), target[0]))
    violations += check_links(root, ranks)
    violations += check_area_list(root, ranks)
    for folder in sorted(unplaced):
        violations.append("%s: folder belongs to no layer" % folder)
    for line in violations:
        print(line)
    if violations:
        print("check-layers: %d place(s) against the layers" % len(violations))
        return 1
    print("check-layers: every include looks down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
