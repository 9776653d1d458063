#!/usr/bin/env python3
"""Runs a fuzz replay over its corpus and fails when anything but the
driver's own "replaying ..." lines reaches standard error: the libraries'
and the engine's messages belong in the log, never on the terminal.

    check-quiet-replay.py <replay binary> <corpus folder>
"""
import subprocess
import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    run = subprocess.run([argv[1], argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stray = [line for line in run.stderr.decode("utf-8", "replace").splitlines()
             if not line.startswith("replaying ")]
    if run.returncode != 0:
        print("the replay failed with exit code %d" % run.returncode)
        return 1
    if stray:
        print("%d lines reached standard error, the first:" % len(stray))
        for line in stray[:10]:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
