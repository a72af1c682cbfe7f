# SPDX-License-Identifier: Apache-2.0
# The checks of the Python oracle tests: each prints its line, and the test
# ends failed when any did.
import sys

_failures = 0


def check(ok, what):
    global _failures
    print(("ok    " if ok else "FAIL  ") + what)
    _failures += 0 if ok else 1


def finish():
    if _failures:
        print(f"{_failures} checks failed")
        sys.exit(1)
    print("all checks passed")
