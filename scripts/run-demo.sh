#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the demo game.
# With a display it opens a window (Escape or the console's "exit" ends it).
# Without one it runs the game under a private Xvfb for a few seconds and
# saves a screenshot (ORV_DEMO_SECONDS, ORV_DEMO_SCREENSHOT to change them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="${ORV_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ORV_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"

bin="$build/bin"
script="dataS/scripts/startup.lua"
export SDL_VIDEODRIVER=x11

# With a display the demo is heard through the system's sound back end.
if [ -n "${DISPLAY:-}" ]; then
    exec "$bin/orvane" -script "$script" "$@"
fi

# Headless there is no sound card: OpenAL Soft mixes into its null back end.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

# No display: a private X server of our own, stopped when we leave. On a
# loaded machine Xvfb can take several seconds to start, and now and then a
# start fails outright: it gets 30 s, and three attempts.
fdfile="$(mktemp)"
xvfblog="$(mktemp)"
xvfb=
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; rm -f "$fdfile" "$xvfblog"' EXIT
for attempt in 1 2 3; do
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>"$xvfblog" &
    xvfb=$!
    for _ in $(seq 300); do
        [ -s "$fdfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$fdfile" ] && break
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
    echo "run-demo: Xvfb did not start (attempt $attempt of 3); it said:" >&2
    tail -n 4 "$xvfblog" | sed 's/^/    /' >&2
done
if [ -z "$xvfb" ]; then
    echo "run-demo: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$fdfile")"
export ORV_DEMO_SECONDS="${ORV_DEMO_SECONDS:-4}"
export ORV_DEMO_SCREENSHOT="${ORV_DEMO_SCREENSHOT:-$build/demo-screenshot.png}"
echo "run-demo: no display; running the demo on $DISPLAY for $ORV_DEMO_SECONDS s"
# SDL turns SIGTERM into a quit event the engine ignores; the game stops by
# itself, and KILL is only the safety net.
timeout -s KILL $((ORV_DEMO_SECONDS + 30)) "$bin/orvane" -script "$script" "$@" </dev/null
echo "run-demo: screenshot saved to $ORV_DEMO_SCREENSHOT"
