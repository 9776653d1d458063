"""Compares callgrind_annotate's function lists of the layer's and raw
Bullet's box steps (see step-instructions.sh)."""
import re
import sys

LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[(.*)\])?$")


def load(path):
    """Total instructions and, per (object, function), its own instructions."""
    total = None
    functions = {}
    with open(path) as f:
        for line in f:
            match = LINE.match(line.rstrip("\n"))
            if not match:
                continue
            count = int(match.group(1).replace(",", ""))
            where = match.group(2)
            if where.endswith("PROGRAM TOTALS"):
                total = count
                continue
            # "file:function": the file is "???" without debug information.
            function = where.split(":", 1)[1] if ":" in where else where
            objectName = (match.group(3) or "?").rsplit("/", 1)[-1]
            key = (objectName, function)
            functions[key] = functions.get(key, 0) + count
    if total is None:
        sys.exit("step-instructions: no totals in %s" % path)
    return total, functions


def short(function, width=90):
    return function if len(function) <= width else function[: width - 3] + "..."


layerTotal, layer = load(sys.argv[1])
rawTotal, raw = load(sys.argv[2])
steps = int(sys.argv[3])
program = sys.argv[4]

print("instructions per step: layer %.2f M, raw %.2f M, layer/raw %.4f"
      % (layerTotal / steps / 1e6, rawTotal / steps / 1e6, layerTotal / rawTotal))
print("above raw: %.2f M per step (%.2f%% of raw)"
      % ((layerTotal - rawTotal) / steps / 1e6, 100.0 * (layerTotal - rawTotal) / rawTotal))

own = sorted(((count, function) for (objectName, function), count in layer.items() if objectName == program),
             reverse=True)
ownTotal = sum(count for count, _ in own)
print()
print("in our program (the layer and the inline Bullet code it compiles): %.2f M per step, %.2f%% of raw"
      % (ownTotal / steps / 1e6, 100.0 * ownTotal / rawTotal))
for count, function in own[:15]:
    print("  %8.3f M  %5.2f%%  %s" % (count / steps / 1e6, 100.0 * count / rawTotal, short(function)))

# Outside our program: libraries both runs call (Bullet, the C and C++ runtimes).
differences = []
for key in set(layer) | set(raw):
    if key[0] == program:
        continue
    delta = layer.get(key, 0) - raw.get(key, 0)
    if delta != 0:
        differences.append((abs(delta), delta, key))
differences.sort(reverse=True)
outside = sum(delta for _, delta, _ in differences)
print()
print("in the libraries, layer minus raw: %.2f M per step, %.2f%% of raw; the largest differences:"
      % (outside / steps / 1e6, 100.0 * outside / rawTotal))
for _, delta, (objectName, function) in differences[:12]:
    print("  %+8.3f M  %+5.2f%%  %s [%s]" % (delta / steps / 1e6, 100.0 * delta / rawTotal, short(function, 70),
                                            objectName))
