"""Whether every entry of VORN_THREAD_TESTS ran a test in the ThreadSanitizer stage (scripts/test --tsan).

    python3 tests/threads_ran.py <junit file> <entries file>

The junit file is what `ctest --output-junit` wrote for the run; the entries file holds the entries one
a line (CMake writes them to vorn-thread-tests.txt in the build folder). An entry is a CTest name or a
GoogleTest filter (Suite.* or Suite.Case), matched against the CTest names as a glob. It ran when a test
it matches ran to its end, passing or failing (status "run" or "fail"); a test that skipped ("notrun":
a whole-program test that exited 77, a GoogleTest case that printed "[  SKIPPED ]") or that was disabled
did not. Exits 1, naming each entry that ran nothing, when there is one or the junit file cannot be
read; else 0.
"""

import fnmatch
import sys
import xml.etree.ElementTree as ElementTree

RAN = ("run", "fail")


def results(junit_path):
    """(CTest name, status) of every test case of the junit file, in its order."""
    root = ElementTree.parse(junit_path).getroot()
    return [(case.get("name", ""), case.get("status", "")) for case in root.iter("testcase")]


def missing(entries, cases):
    """A message for each entry that ran no test of the cases, in the order of the entries."""
    messages = []
    for entry in entries:
        matched = [(name, status) for name, status in cases if fnmatch.fnmatchcase(name, entry)]
        if any(status in RAN for _, status in matched):
            continue
        if matched:
            names = ", ".join(f"{name} ({status})" for name, status in matched)
            messages.append(f"VORN_THREAD_TESTS names {entry}, but none of its tests ran to the end with the "
                            f"label \"threads\": {names}")
        else:
            messages.append(f"VORN_THREAD_TESTS names {entry}, but no test of it ran with the label \"threads\"")
    return messages


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} <junit file> <entries file>", file=sys.stderr)
        return 2
    junit_path, entries_path = argv[1:]
    with open(entries_path, encoding="utf-8") as f:
        entries = [line.strip() for line in f if line.strip()]
    try:
        cases = results(junit_path)
    except (OSError, ElementTree.ParseError) as e:
        print(f"no test results to check the entries of VORN_THREAD_TESTS against: {e}", file=sys.stderr)
        return 1
    messages = missing(entries, cases)
    for message in messages:
        print(message, file=sys.stderr)
    return 1 if messages else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
