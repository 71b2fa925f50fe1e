#!/usr/bin/env python3
"""Checks the seam a port fills: the functions the platform-neutral
libraries (front end, operations, formats, utypes, the platform's pure code)
call but do not define are exactly the functions doc/platform.md lists as
what a port provides. Linking those libraries against
an empty port would fail on precisely these names.

usage: check_port_seam.py NM CXXFILT DOCUMENT LIBRARY...
"""
import re
import subprocess
import sys


def symbols(nm, cxxfilt, libraries, which):
    listing = subprocess.run([nm, "-P", which, *libraries], check=True,
                             capture_output=True, text=True).stdout
    mangled = []
    for line in listing.splitlines():
        fields = line.split()
        # "name type [value size]"; the archive's member headers end in ":".
        if len(fields) >= 2 and not fields[0].endswith(":") and fields[1] not in ("a", "b", "d", "r", "t", "u"):
            mangled.append(fields[0])
    names = subprocess.run([cxxfilt, "-p"], input="\n".join(mangled), check=True,
                           capture_output=True, text=True).stdout.split("\n")
    return {name.replace("[abi:cxx11]", "") for name in names if name.startswith("vork::")}


def listed_in_document(document):
    text = open(document, encoding="utf-8").read()
    match = re.search(r"<!-- port functions -->\n(.*?)<!-- end of port functions -->", text, re.S)
    if not match:
        sys.exit(f"{document} has no section marked <!-- port functions -->")
    # Each item of the list starts with the function's qualified name in backticks.
    return set(re.findall(r"^- `(vork::[^`]+)`", match.group(1), re.M))


def main(nm, cxxfilt, document, *libraries):
    needed = symbols(nm, cxxfilt, libraries, "--undefined-only") - \
        symbols(nm, cxxfilt, libraries, "--defined-only")
    listed = listed_in_document(document)
    for name in sorted(needed - listed):
        print(f"the neutral code calls {name}, which doc/platform.md does not list for a port")
    for name in sorted(listed - needed):
        print(f"doc/platform.md lists {name} for a port, but the neutral code does not call it")
    if not needed:
        print("found no calls into a port at all: the libraries were not read")
        return 1
    if needed == listed:
        print(f"a port provides {len(needed)} functions, as doc/platform.md lists them")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
