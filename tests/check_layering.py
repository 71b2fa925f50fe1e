#!/usr/bin/env python3
"""The module rules the compiler cannot see, checked on the code with its
comments stripped (a rule broken on a line that also holds a comment is
still broken):

- formats/ and utypes/ are pure: they include only each other and the
  C++ standard library;
- includes run app -> operations -> formats, utypes, platform, never back;
- platform/'s top level holds only the seam's headers; its own files
  (outside the port folders) include no system header; nothing outside a
  port includes a port's folder, and only the ports include the portable
  code they share (platform/portable/);
- only a port makes system calls or ends the process (and app/main.cc
  returns from main);
- the tool uses no stdio or iostreams: every byte goes through platform/.
"""
import pathlib
import re
import sys

PORTS = ("platform/posix/", "platform/windows/")


def strip_comments(text):
    """The text with // and /* */ comments blanked, string and character
    literals kept, line numbers unchanged."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main(root):
    root = pathlib.Path(root)
    files = {}
    for folder in ("app", "formats", "operations", "utypes", "platform"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cc"):
                files[path.relative_to(root).as_posix()] = strip_comments(path.read_text())

    problems = []

    def check(rule, predicate, pattern, text_filter=None):
        regex = re.compile(pattern)
        for name, text in files.items():
            if not predicate(name):
                continue
            for number, line in enumerate(text.splitlines(), 1):
                if regex.search(line) and (text_filter is None or text_filter(line)):
                    problems.append(f"{rule}\n  {name}:{number}: {line.strip()}")

    is_test = lambda name: name.endswith("_test.cc")
    in_port = lambda name: name.startswith(PORTS)
    tool = lambda name: not is_test(name)
    # A C++ standard header is a bare lower-case name: <string>, <cstdint>.
    system_header = r'#include\s*<(?![a-z_]+>)'

    check("pure modules include only each other and the standard library:",
          lambda n: n.startswith(("formats/", "utypes/")) and tool(n),
          r'#include\s*"(?!(formats|utypes)/)|' + system_header)
    check("dependencies run app -> operations -> formats, utypes, platform, never back:",
          lambda n: n.startswith("platform/"), r'#include\s*"(app|operations|formats|utypes)/')
    check("dependencies run app -> operations -> formats, utypes, platform, never back:",
          lambda n: n.startswith("operations/"), r'#include\s*"app/')
    check("platform/'s own files include no system header:",
          lambda n: n.startswith("platform/") and not in_port(n) and tool(n), system_header)
    check("only the ports (and tests) include platform/portable/:",
          lambda n: not in_port(n) and not n.startswith("platform/portable/") and tool(n),
          r'#include\s*"platform/portable/')
    for name in files:
        if name.count("/") == 1 and name.startswith("platform/") and not name.endswith(".h"):
            problems.append(f"platform/'s top level holds only the seam's headers:\n  {name}")
    check("only a port includes a port's folder:",
          lambda n: not in_port(n), r'#include\s*"platform/(posix|windows)/')
    check("system calls outside a port:",
          lambda n: not in_port(n) and tool(n),
          r'(::|\b)(open|read|write|close|unlink|rename|fsync|fstat|stat|lstat|lseek|pread|pwrite|'
          r'copy_file_range|sendfile|linkat|CreateFile\w*|ReadFile|WriteFile|CloseHandle)\s*\(')
    check("process exits outside a port and app/main.cc:",
          lambda n: not in_port(n) and n != "app/main.cc",
          r'\b(exit|_exit|_Exit|abort|quick_exit|raise|ExitProcess)\s*\(')
    check("stdio or iostreams in the tool:", tool,
          r'#include\s*<(cstdio|stdio\.h|iostream|fstream|sstream|ostream)>|'
          r'\b(printf|fprintf|puts|fopen|fwrite)\s*\(|std::(cout|cerr)\b')

    for problem in problems:
        print(problem)
    if not files:
        print(f"no sources found under {root}")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
