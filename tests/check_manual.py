#!/usr/bin/env python3
"""Keeps the manual page and the code from drifting apart: the page is
free of groff warnings, and every text the tool can print (the banner, the
operations' lines, the failure report's parts and each of its messages,
taken from the sources) appears in its DIAGNOSTICS section as groff
renders it, with lines joined.

usage: check_manual.py GROFF SOURCE_ROOT
"""
import pathlib
import re
import subprocess
import sys

LITERAL = r'"((?:[^"\\]|\\.)*)"'


def literals(text):
    return [bytes(m, "utf-8").decode("unicode_escape") for m in re.findall(LITERAL, text)]


def listed_texts(root):
    """The texts of operations/console_texts.h's one list. Every line of the
    list must be a comment or one X(name, "text") entry: a line this cannot
    read fails the check instead of dropping its text."""
    header = (root / "operations/console_texts.h").read_text()
    start = header.index("#define VORK_CONSOLE_TEXTS(X)")
    lines = header[start:].splitlines()[1:]
    texts, problems = [], []
    for line in lines:
        entry = line.rstrip().removesuffix("\\").strip()
        if not entry:
            break  # The list ends with its last continued line.
        match = re.fullmatch(r'X\(k\w+, ' + LITERAL + r'\)', entry)
        if match:
            texts.append(bytes(match.group(1), "utf-8").decode("unicode_escape"))
        elif not re.fullmatch(r"/\*.*\*/", entry):
            problems.append(f"operations/console_texts.h: cannot read {line.strip()!r}")
        if not line.rstrip().endswith("\\"):
            break
    return texts, problems


def console_texts(root):
    """The texts the tool prints: its own list, and the messages of the
    ports' error tables and of platform/failure.h."""
    texts, problems = listed_texts(root)
    for table in sorted(root.glob("platform/*/io_codes.cc")):
        texts += re.findall(r'\{site, [^,]+, ' + LITERAL + r'\}', table.read_text())
    failure = (root / "platform/failure.h").read_text()
    texts += re.findall(r'"(Read beyond end of file)"', failure)
    texts += [t.strip() for t in re.findall(r'return (' + LITERAL + r') \+', failure)
              for t in literals(t[0])]
    return [t for t in dict.fromkeys(texts) if t.strip()], problems


def normal(text):
    return " ".join(text.split())


def main(groff, root):
    root = pathlib.Path(root)
    page = root / "doc/vork.1"
    warnings = subprocess.run([groff, "-ww", "-z", "-man", str(page)], capture_output=True, text=True)
    problems = []
    if warnings.stdout or warnings.stderr or warnings.returncode:
        problems.append("groff -ww -z -man warns:\n" + warnings.stdout + warnings.stderr)
    rendered = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", str(page)],
                              capture_output=True, text=True, check=True).stdout
    match = re.search(r"^DIAGNOSTICS\n(.*?)^\S", rendered, re.S | re.M)
    if not match:
        problems.append("the manual has no DIAGNOSTICS section")
        diagnostics = ""
    else:
        diagnostics = normal(match.group(1))
    texts, unreadable = console_texts(root)
    problems += unreadable
    for text in texts:
        if normal(text) not in diagnostics:
            problems.append(f"DIAGNOSTICS does not show: {text!r}")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"all {len(texts)} console texts are in DIAGNOSTICS")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
