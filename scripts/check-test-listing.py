#!/usr/bin/env python3
"""Checks that every parameterised test names its parameter readably in the test listing.

A case struct without a PrintTo shows up in `ctest -N` as "N-byte object <..>":
raw bytes, pointer addresses among them, so the listing changes from run to
run and tells a reader nothing. The check reads the test lists that CTest's
GoogleTest discovery already wrote into the build folder (one
"*_tests.cmake" a test binary), so it runs no test binary itself.
Prints each such test as "list file: test name" and exits 1 when there is
any, 0 when there is none, 2 when the build folder holds no test list.
Usage: check-test-listing.py <build folder>
       check-test-listing.py --self-test   (checks the checker on folders it makes)
"""
import os
import re
import subprocess
import sys
import tempfile

ADD_TEST = re.compile(r"add_test\(\s*\[(=*)\[(.*?)\]\1\]")
RAW_BYTES = re.compile(r"\d+-byte object <")


def raw_byte_tests(build):
    """The (list file, test name) of every discovered test named by raw bytes, and the lists read."""
    found = []
    lists = 0
    for folder, dirs, files in os.walk(build):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith("_tests.cmake"):
                continue
            lists += 1
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as listing:
                for line in listing:
                    match = ADD_TEST.match(line)
                    if match and RAW_BYTES.search(match.group(2)):
                        found.append((os.path.relpath(path, build), match.group(2)))
    return found, lists


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def self_test():
    """The checker passes readable names, flags raw bytes and refuses a folder without lists."""
    script = os.path.abspath(__file__)
    with tempfile.TemporaryDirectory(prefix="orvane-check-test-listing-") as build:
        empty = subprocess.run([sys.executable, script, build], capture_output=True, text=True)
        if empty.returncode != 2:
            print("self-test: a folder without test lists gave exit %d:\n%s" % (empty.returncode, empty.stdout))
            return 1
        listing = os.path.join(build, "tests", "a", "a_tests[1]_tests.cmake")
        readable = ("add_test([=[Cases/ATest.Runs/First  # GetParam() = First]=]  /b/a_tests "
                    "[==[--gtest_filter=Cases/ATest.Runs/0]==])\n"
                    "add_test([=[Layouts/ATest.Reads/2 channels of 8 bits]=]  /b/a_tests "
                    "[==[--gtest_filter=Layouts/ATest.Reads/1]==])\n"
                    "set_tests_properties([=[Cases/ATest.Runs/First  # GetParam() = First]=]  PROPERTIES "
                    "WORKING_DIRECTORY /b)\n")
        write(listing, readable)
        clean = subprocess.run([sys.executable, script, build], capture_output=True, text=True)
        if clean.returncode != 0:
            print("self-test: readable names were flagged:\n" + clean.stdout)
            return 1
        write(listing, readable
              + "add_test([=[Cases/ATest.Runs/Second  # GetParam() = 16-byte object <12-D1 97-FE>]=]  /b/a_tests "
                "[==[--gtest_filter=Cases/ATest.Runs/1]==])\n")
        write(os.path.join(build, "tests", "b", "b_tests[1]_tests.cmake"),
              "add_test([=[Layouts/BTest.Reads/64-byte object <01-00 00-00>]=]  /b/b_tests "
              "[==[--gtest_filter=Layouts/BTest.Reads/0]==])\n")
        dirty = subprocess.run([sys.executable, script, build], capture_output=True, text=True)
        expected = ["Cases/ATest.Runs/Second", "Layouts/BTest.Reads/64-byte object", "2 test(s)"]
        missing = [line for line in expected if line not in dirty.stdout]
        if dirty.returncode != 1 or missing or "First" in dirty.stdout:
            print("self-test: exit %d, not flagged: %s\n%s" % (dirty.returncode, missing, dirty.stdout))
            return 1
    print("check-test-listing: self-test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: check-test-listing.py <build folder> | --self-test", file=sys.stderr)
        return 2
    found, lists = raw_byte_tests(sys.argv[1])
    if lists == 0:
        print("check-test-listing: no discovered test list in " + sys.argv[1] + " (build the tests first)")
        return 2
    for path, name in found:
        print("%s: %s" % (path, name))
    if found:
        print("check-test-listing: %d test(s) name their parameter by raw bytes; "
              "give the case struct a PrintTo" % len(found))
        return 1
    print("check-test-listing: every parameter in %d test lists is printed readably" % lists)
    return 0


if __name__ == "__main__":
    sys.exit(main())
