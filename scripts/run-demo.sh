#!/usr/bin/env bash
# Installs what is missing, builds the game and runs the demo.
# With a display it opens a window (Escape or the console's "exit" ends it).
# Without one it runs the game under a private Xvfb for a few seconds and
# saves a screenshot (ORV_DEMO_SECONDS, ORV_DEMO_SCREENSHOT to change them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build="${ORV_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ORV_CMAKE_ARGS:-}
# Only what the game needs: the executable, which depends on cgc, the
# packed archive and the loose game data. Tests and benchmarks are built by
# scripts/test.sh.
cmake --build "$build" -j "$(nproc)" --target orvane

bin="$build/bin"
script="dataS/scripts/startup.lua"
export SDL_VIDEODRIVER=x11

# Where the engine writes its log: the profile folder, named after the
# application (-name NAME, else the engine's own name), under
# $ORV_PROFILE_ROOT or "My Games" in the documents folder.
name="ORVANE Engine 4.1.2"
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    if [ "${args[i]}" = "-name" ]; then name="${args[i + 1]}"; fi
done
if [ -n "${ORV_PROFILE_ROOT:-}" ]; then
    profiles="${ORV_PROFILE_ROOT%/}"
else
    profiles="${XDG_DOCUMENTS_DIR:-$HOME/Documents}"
    profiles="${profiles%/}/My Games"
fi
log="$profiles/$name/log.txt"

# What the run left: where its log is, its frame rate (headless runs log
# it), and what to read when the window stayed black.
report() {
    local status=$1
    echo "run-demo: the game's log is $log"
    if [ -f "$log" ]; then
        grep -h " frames a second" "$log" | tail -n 1 | sed 's/^/run-demo: /' || true
    fi
    if [ "$status" -ne 0 ]; then
        echo "run-demo: orvane ended with exit code $status; the log's last lines:" >&2
        if [ -f "$log" ]; then tail -n 5 "$log" | sed 's/^/    /' >&2; fi
    fi
}

# With a display the demo is heard through the system's sound back end.
if [ -n "${DISPLAY:-}" ]; then
    status=0
    "$bin/orvane" -script "$script" "$@" || status=$?
    report "$status"
    exit "$status"
fi

# Headless there is no sound card: OpenAL Soft mixes into its null back end.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

# Answers whether an X client can connect to display :$1 now: opens its
# socket and sends the connection set-up (no authorisation, as Xvfb asks
# none); the server's first reply byte is 1 when it takes the client.
# perl-base is part of every Debian system.
x_client_connects() {
    perl -MIO::Socket::UNIX -e '
        my $socket = IO::Socket::UNIX->new(Peer => "/tmp/.X11-unix/X$ARGV[0]", Timeout => 5) or exit 1;
        # Big-endian byte order, protocol 11.0, empty authorisation name and data.
        $socket->syswrite(pack("a1 x n n n n x2", "B", 11, 0, 0, 0));
        my $reply = "";
        local $SIG{ALRM} = sub { exit 1 };
        alarm 5;
        $socket->sysread($reply, 1) or exit 1;
        exit(ord($reply) == 1 ? 0 : 1);
    ' "$1"
}

# No display: a private X server of our own, stopped when we leave. On a
# loaded machine Xvfb can take several seconds to start, and now and then a
# start fails outright: it gets 30 s, and three attempts. It runs with
# -noreset: otherwise each client that leaves last (the check below, SDL's
# own first look) makes the server reset, and under load the engine's
# connection can land in the reset and fail ("Couldn't open X11 display").
# A display counts as started only once a client has connected to it.
fdfile="$(mktemp)"
xvfblog="$(mktemp)"
xvfb=
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; rm -f "$fdfile" "$xvfblog"' EXIT
for attempt in 1 2 3; do
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>"$xvfblog" &
    xvfb=$!
    for _ in $(seq 300); do
        [ -s "$fdfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$fdfile" ]; then
        number="$(head -n1 "$fdfile")"
        for _ in $(seq 100); do
            if x_client_connects "$number"; then break 2; fi
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        echo "run-demo: Xvfb reported display :$number, but no X client could connect to it in 10 s (attempt $attempt of 3)" >&2
    else
        echo "run-demo: Xvfb did not start (attempt $attempt of 3); it said:" >&2
        tail -n 4 "$xvfblog" | sed 's/^/    /' >&2
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
done
if [ -z "$xvfb" ]; then
    echo "run-demo: no private X display could be started, so the demo cannot run headless" >&2
    exit 1
fi
export DISPLAY=":$number"
export ORV_DEMO_SECONDS="${ORV_DEMO_SECONDS:-4}"
export ORV_DEMO_SCREENSHOT="${ORV_DEMO_SCREENSHOT:-$build/demo-screenshot.png}"
echo "run-demo: no display; running the demo on $DISPLAY for $ORV_DEMO_SECONDS s"
# SDL turns SIGTERM into a quit event the engine ignores; the game stops by
# itself, and KILL is only the safety net.
status=0
timeout -s KILL $((ORV_DEMO_SECONDS + 30)) "$bin/orvane" -script "$script" "$@" </dev/null || status=$?
if [ "$status" -eq 0 ] && [ -f "$ORV_DEMO_SCREENSHOT" ]; then
    echo "run-demo: screenshot saved to $ORV_DEMO_SCREENSHOT"
fi
report "$status"
exit "$status"
