#!/usr/bin/env python3
"""Keeps the manual page and the code from drifting apart: the page is
free of groff warnings, and every text the tool can print (the banner, the
operations' lines, the failure report's parts and each of its messages,
taken from the sources) appears in its DIAGNOSTICS section as groff
renders it, with lines joined. The same holds for the page rendered for
Windows (-rW1, vork.txt in the zip), which must also name no Unix signal,
path or tool.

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


# What only a Unix system has: its signals, paths and tools, and the
# manual's own heading there.
UNIX_ONLY = [r"\bSIG[A-Z]+", r"/tmp\b", r"~/", r"/dev/", r"\bstat -c", r"\bod -", r"\bcp ",
             r"\bmv ", r"\btail ", r"\bchmod\b", r"\bsudo\b", r"\bapt\b", r"User Commands",
             r"\bsticky\b", r"rwx"]


def check_rendering(groff, page, windows, texts):
    """The problems of the page as rendered for one system."""
    system = ["-rW1"] if windows else []
    name = "the page for Windows" if windows else "the page"
    problems = []
    warnings = subprocess.run([groff, "-ww", "-z", "-man", *system, str(page)],
                              capture_output=True, text=True)
    if warnings.stdout or warnings.stderr or warnings.returncode:
        problems.append(f"groff -ww -z -man warns on {name}:\n" + warnings.stdout +
                        warnings.stderr)
    rendered = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", *system, str(page)],
                              capture_output=True, text=True, check=True).stdout
    match = re.search(r"^DIAGNOSTICS\n(.*?)^\S", rendered, re.S | re.M)
    if not match:
        problems.append(f"{name} has no DIAGNOSTICS section")
        diagnostics = ""
    else:
        diagnostics = normal(match.group(1))
    for text in texts:
        if normal(text) not in diagnostics:
            problems.append(f"DIAGNOSTICS of {name} does not show: {text!r}")
    if windows:
        for pattern in UNIX_ONLY:
            for found in re.finditer(pattern, rendered):
                line = rendered[:found.start()].count("\n") + 1
                problems.append(f"{name} names {found.group(0)!r} (line {line})")
    return problems


def main(groff, root):
    root = pathlib.Path(root)
    page = root / "doc/vork.1"
    texts, problems = console_texts(root)
    for windows in (False, True):
        problems += check_rendering(groff, page, windows, texts)
    for problem in problems:
        print(problem)
    if not problems:
        print(f"all {len(texts)} console texts are in DIAGNOSTICS, for Linux and for Windows")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
