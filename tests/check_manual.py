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


def console_texts(root):
    """The texts the tool prints, from the places that print them."""
    texts = []
    banner = (root / "app/banner.cc").read_text()
    texts += literals(banner[banner.index("kLines[]"):banner.index("};")])
    for source in sorted((root / "operations").glob("*.cc")):
        for call in re.findall(r"(?:WriteConsoleLine|StopAt)\(\s*(" + LITERAL + ")", source.read_text()):
            texts += literals(call[0])
    # The failure report: its fixed parts, its class names and messages.
    report = re.sub(r"#include.*", "", (root / "app/failure_report.cc").read_text())
    texts += [t.strip() for t in literals(report) if t.strip() and t not in ("\r\n", ".")
              and "0123456789" not in t]
    run = (root / "app/run.cc").read_text()
    texts += re.findall(r'PrintFailureReport\("(\w+)"', run)
    # The fixed messages of the reports the front end makes itself.
    texts += re.findall(r'PrintFailureReport\([^;]*?"([^"]+)"\);', run)
    for table in sorted(root.glob("platform/*/io_codes.cc")):
        texts += re.findall(r'\{site, [^,]+, ' + LITERAL + r'\}', table.read_text())
    failure = (root / "platform/failure.h").read_text()
    texts += re.findall(r'"(Read beyond end of file)"', failure)
    texts += [t.strip() for t in re.findall(r'return (' + LITERAL + r') \+', failure)
              for t in literals(t[0])]
    return [t for t in dict.fromkeys(texts) if t.strip()]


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
    texts = console_texts(root)
    if len(texts) < 20:
        problems.append(f"found only {len(texts)} console texts in the sources: the search is broken")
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
