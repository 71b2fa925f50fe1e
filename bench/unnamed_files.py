#!/usr/bin/env python3
"""What the file system charges for a file that gets its name only when
complete, alone, without vork around it.

Creates the same files (20,000 by default, 4 to 34 KB, as many small
entries) in fresh folders two ways, in interleaved rounds:

  named:    open(name, O_CREAT | O_EXCL), write, close
  unnamed:  open(folder, O_TMPFILE), write, linkat(fd, "", name, AT_EMPTY_PATH), close

and prints each round's seconds and the median cost per file of each way.
The difference is the price of never showing a partial file; vork's
extraction of many small entries pays it once per entry.

    python3 bench/unnamed_files.py [--files N] [--rounds R] [--work DIR]
"""
import argparse
import ctypes
import os
import shutil
import statistics
import time
from pathlib import Path

AT_FDCWD = -100
AT_EMPTY_PATH = 0x1000
LIBC = ctypes.CDLL(None, use_errno=True)


def link_unnamed(fd, name):
    if LIBC.linkat(fd, b"", AT_FDCWD, name, AT_EMPTY_PATH) != 0:
        raise OSError(ctypes.get_errno(), "linkat")


def create(folder, count, data, unnamed):
    """Seconds to create `count` files in `folder` one way."""
    os.chdir(folder)
    names = [f"SFX_{i:04d}.wav".encode() for i in range(count)]
    sizes = [4000 + (i % 7) * 5000 for i in range(count)]
    start = time.perf_counter()
    for name, size in zip(names, sizes):
        if unnamed:
            fd = os.open(".", os.O_TMPFILE | os.O_RDWR | os.O_CLOEXEC, 0o666)
            os.write(fd, data[:size])
            link_unnamed(fd, name)
        else:
            fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            os.write(fd, data[:size])
        os.close(fd)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work", default="bench/work/unnamed", help="a folder on the disk to measure")
    args = parser.parse_args()

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    data = os.urandom(40000)
    results = {"named": [], "unnamed": []}
    try:
        for round_number in range(args.rounds):
            ways = ["named", "unnamed"] if round_number % 2 == 0 else ["unnamed", "named"]
            for way in ways:
                folder = work / f"{way}-{round_number}"
                folder.mkdir()
                os.sync()
                results[way].append(create(folder, args.files, data, way == "unnamed"))
            print(f"  round {round_number}: " +
                  ", ".join(f"{way} {seconds[-1]:.3f} s" for way, seconds in results.items()),
                  flush=True)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    named = statistics.median(results["named"])
    unnamed = statistics.median(results["unnamed"])
    print(f"median per file: named {named / args.files * 1e6:.1f} us, "
          f"unnamed {unnamed / args.files * 1e6:.1f} us, "
          f"difference {(unnamed - named) / args.files * 1e6:.1f} us ({unnamed / named:.2f} x)")


if __name__ == "__main__":
    main()
