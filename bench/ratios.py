"""Reads the JSON results bench/ratios.sh collected and prints the ratio table."""
import json
import os
import sys

folder = sys.argv[1]
UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def base_name(name):
    """The benchmark's name without the run options Google Benchmark appends."""
    parts = [p for p in name.split("/") if ":" not in p and p not in ("manual_time", "real_time")]
    return "/".join(parts)


def load(key, clock="cpu_time"):
    """Per benchmark, the fastest of its repetitions (the least disturbed by
    other work on the machine); rates such as fps keep their best run too."""
    path = os.path.join(folder, key + ".json")
    if not os.path.exists(path):
        return None
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        print("ratios: no results in %s.json" % key, file=sys.stderr)
        return None
    result = {}
    for entry in data.get("benchmarks", []):
        if entry.get("error_occurred") or entry.get("run_type") == "aggregate":
            continue
        name = base_name(entry.get("run_name", entry["name"]))
        best = result.get(name)
        if best is None or entry[clock] < best[clock]:
            result[name] = entry
    return result


def repetitions(key, name):
    """Every repetition's entry of one benchmark, in the order they ran."""
    path = os.path.join(folder, key + ".json")
    if not os.path.exists(path):
        return []
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        return []
    return [e for e in data.get("benchmarks", [])
            if not e.get("error_occurred") and e.get("run_type") != "aggregate"
            and base_name(e.get("run_name", e["name"])) == name]


# Times are the benchmark thread's CPU time: on a shared machine the wall
# clock also counts the time other processes held the core. The frame loop
# is the exception: the X server does part of its work, so it is measured in
# frames per wall-clock second.
def seconds(entry):
    return entry["cpu_time"] * UNIT[entry["time_unit"]]


def show(value, unit):
    if value is None:
        return "-"
    if unit == "s":
        for name, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
            if value >= scale or name == "ns":
                return "%.3g %s" % (value / scale, name)
    if unit == "fps":
        return "%.0f fps" % value
    return "%.3g %s" % (value, unit)


rows = []


def row(figure, ours, raw, goal, unit="s", ratio=None):
    if ratio is None and ours is not None and raw not in (None, 0):
        ratio = ours / raw
    rows.append((figure, show(ours, unit), show(raw, unit), "-" if ratio is None else "%.2fx" % ratio, goal))


def pair(key, figure, ours_name, raw_name, goal):
    results = load(key)
    if results is None:
        return
    ours = results.get(ours_name)
    raw = results.get(raw_name)
    row(figure, seconds(ours) if ours else None, seconds(raw) if raw else None, goal)


results = load("dispatch")
if results:
    entry = results.get("BM_DispatchVsPlainCFunction")
    if entry:
        plain = entry["plain_ns_per_call"] * 1e-9
        row("script call, global ÷ plain lua_CFunction", entry["global_ns_per_call"] * 1e-9, plain, "<= 1.3x")
        row("script call, method two parents up ÷ plain", entry["method_ns_per_call"] * 1e-9, plain, "<= 1.5x")
        if "unchecked_plain_ns_per_call" in entry:
            row("  reference: global ÷ plain without argument kind checks", entry["global_ns_per_call"] * 1e-9,
                entry["unchecked_plain_ns_per_call"] * 1e-9, "-")
        if "api_floor_ns_per_call" in entry:
            row("  floor: only the Lua API calls a dispatch must make ÷ plain", entry["api_floor_ns_per_call"] * 1e-9,
                plain, "-")
        if "plain_method_ns_per_call" in entry:
            row("script call, method ÷ plain binding called the same way (id, 2 numbers)",
                entry["method_ns_per_call"] * 1e-9, entry["plain_method_ns_per_call"] * 1e-9, "<= 1.5x")

pair("material", "binding 1,000 materials ÷ bare device calls", "BM_BindMaterials", "BM_BareDeviceCalls", "<= 4x")

results = load("vcache")
if results:
    # The slowest of the sharing patterns (grid, fan, random over 600 and
    # over 6,000 vertices, quads on four vertices) is the figure.
    patterns = ("grid", "fan", "random over 600", "random over 6,000", "quads on 4")
    times = {n: seconds(e) for n, e in results.items() if n.startswith("BM_OptimizeVertexCacheSharing/")}
    if times:
        worst = max(times, key=times.get)
        index = int(worst.split("/")[1])
        label = patterns[index] if index < len(patterns) else worst
        row("vertex-cache order of 100,000 triangles, slowest sharing pattern (%s)" % label, times[worst], None,
            "<= 1 s")

results = load("sort")
if results:
    ours = results.get("BM_SortItems")
    raw = results.get("BM_SortPlainIntegers")
    row("sorting 10,000 render items (raw: std::sort of 10,000 integers)", seconds(ours) if ours else None,
        seconds(raw) if raw else None, "<= 0.3 ms")

results = load("shader")
if results:
    # A cache load beside the driver taking the same two cached programs:
    # the worst key, and the worst of what each key spends outside the driver.
    loads = {n.split("/")[1]: seconds(e) for n, e in results.items() if n.startswith("shaderUserCacheLoad/")}
    driver = {n.split("/")[1]: seconds(e) for n, e in results.items() if n.startswith("shaderDriverLoadOnly/")}
    if loads:
        worst = max(loads, key=loads.get)
        row("shader key from the disk cache, worst of 5 keys (raw: the driver loading its 2 programs)", loads[worst],
            driver.get(worst), "<= 0.5 ms")
        # Each key's difference of two separately timed runs, so the driver's
        # own variance (milliseconds on a loaded machine) shows in it: the
        # median over the keys is the figure.
        shares = sorted(loads[k] - driver[k] for k in loads if k in driver)
        if shares:
            row("  the same, our share (cache load - driver), median of the keys", max(0.0, shares[len(shares) // 2]),
                None, "<= 0.5 ms")
    times = [seconds(e) for n, e in results.items() if n.startswith("shaderCompileAndSave/")]
    row("shader key compiled and saved, worst of 5 keys", max(times) if times else None, None, "<= 10 ms")

pair("loader", "scene-file load, 1,000 nodes ÷ bare expat parse", "BM_LoadNodes/1000", "BM_ExpatParseNodes/1000",
     "<= 3x")
# The 1,000-box pair: both piles stepped by turns in one benchmark, the
# ratio the median over its rounds (and over the repetitions) of our time
# over raw Bullet's, which a busy machine moves far less than the quotient
# of two separately timed runs; those follow as a reference.
boxes = repetitions("physics", "BM_Boxes1000OursOverRaw")
if boxes:
    middle = lambda values: sorted(values)[len(values) // 2]
    row("1,000 boxes a step, our layer ÷ raw Bullet (stepped by turns, median of rounds)",
        middle([e["ours_ms"] for e in boxes]) * 1e-3, middle([e["raw_ms"] for e in boxes]) * 1e-3, "<= 1.1x",
        ratio=middle([e["ours_over_raw"] for e in boxes]))
pair("physics", "  reference: the same, timed apart, fastest run of each", "BM_Boxes1000OurLayerInFetch",
     "BM_Boxes1000RawBulletSameSettings", "-")
pair("resting", "900 boxes resting a step, flat terrain ÷ plane", "BM_Boxes900RestingOnTerrainPerStep",
     "BM_Boxes900RestingOnPlanePerStep", "<= 2.5x")
pair("resting", "900 barrel hulls resting a step, flat terrain ÷ plane", "BM_Barrels900RestingOnTerrainPerStep",
     "BM_Barrels900RestingOnPlanePerStep", "<= 2.5x")

# The frame pair's ratio is the median of neighbouring rounds' ratios (see
# the benchmark), not the quotient of the two fastest rounds shown.
results = load("frame", clock="real_time")
if results:
    entry = results.get("BM_FrameLoopVsBareLoop")
    if entry:
        row("frame loop fps, engine ÷ bare SDL events + GL clear/swap", entry["engine_fps"], entry["bare_fps"],
            ">= 0.95x", unit="fps", ratio=entry["engine_vs_bare"])

pair("texture", "2048² RGBA texture upload ÷ memcpy of the bytes", "textureUpload", "memcpySameBytes", "<= 1.5x")
# The driver zero-fills a new texture's storage before it copies the texels
# in (the layout handed to it is the one it stores: no conversion), so a new
# texture costs that much at the least: our upload beside that floor.
pair("texture", "  the same ÷ the driver's floor for new storage (fresh memory zeroed, then the copy)",
     "textureUpload", "freshZeroedStorageAndCopy", "<= 1.1x")
pair("texture", "2048² RGBA texture image replaced in place (lock, unlock) ÷ memcpy", "textureReplace",
     "memcpySameBytes", "<= 1.5x")
pair("zipopen", "zip entry open, last of 10,000 entries ÷ the first", "BM_ZipEntryOpen/1", "BM_ZipEntryOpen/0",
     "<= 2x")

results = load("xmlload")
if results:
    for index, shape in enumerate(("flat: 120,000 siblings", "wide: 600 rows of 300 attributes",
                                   "deep: chains 500 deep", "long values: 16 texts of 64 KB",
                                   "8-bit: 120,000 Latin-1 values",
                                   "wide with a DOCTYPE: 600 rows of 300 attributes",
                                   "8-bit declared: 120,000 ISO-8859-1 values",
                                   "UTF-16 LE: 120,000 siblings")):
        ours = results.get("BM_XmlLoad/%d" % index)
        raw = results.get("BM_XmlExpatParse/%d" % index)
        if ours or raw:
            row("xml file load ÷ bare expat parse, " + shape, seconds(ours) if ours else None,
                seconds(raw) if raw else None, "<= 5x")

headers = ("figure", "ours", "raw", "ratio", "goal")
widths = [max(len(r[i]) for r in rows + [headers]) for i in range(5)]
line = "  ".join("%-*s" % (widths[i], headers[i]) for i in range(5))
print(line)
print("  ".join("-" * w for w in widths))
for r in rows:
    print("  ".join("%-*s" % (widths[i], r[i]) for i in range(5)))
