#!/usr/bin/env python3
"""vork.exe against a plain Windows program writing the same files, both
under Wine, on the same data, in the same rounds.

Extraction of the "windows" profile (5,000 WAV files of 2 KiB to 200 KiB):

  vork.exe -x   against   plain_extract.exe (CreateFileA, WriteFile,
                          CloseHandle for each entry, and main.txt)

With --baseline OTHER_VORK_EXE, another vork.exe (the build before a
change) runs in the same rounds too. Which program goes first turns from
round to round. Every command writes into a fresh, empty folder, its
archive read just before; the first round checks every output byte for
byte. Wine's server is kept running between runs, as a user's session
keeps it, and each run's output goes to /dev/null.
"""
import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench  # noqa: E402

TARGET = 1.5  # vork.exe's extraction time over the plain program's, at most.


def wine_environment(prefix):
    environment = dict(os.environ)
    environment.update(WINEPREFIX=str(prefix), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d")
    return environment


def timed_under_wine(program, cwd, archive, environment):
    bench.warm([archive])
    os.sync()
    start = time.perf_counter()
    result = subprocess.run(["wine", str(program), "-x"], cwd=cwd, env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {program} -x in {cwd}")
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-windows-release",
                        help="the folder holding vork.exe and vork_plain_extract.exe")
    parser.add_argument("--work", default="bench/work", help="where data and outputs go")
    parser.add_argument("--rounds", type=int, default=5, help="timed rounds after the warm-up")
    parser.add_argument("--seed", default="vork-bench-1")
    parser.add_argument("--baseline", metavar="OTHER_VORK_EXE",
                        help="another vork.exe to time in the same rounds")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    programs = {"vork": build / "vork.exe", "plain": build / "vork_plain_extract.exe"}
    if args.baseline:
        programs["baseline"] = Path(args.baseline).resolve()
    work = Path(args.work).resolve()
    root = work / "windows"
    print(f"windows: generating (once) in {root}", flush=True)
    bench.generate("windows", root, args.seed)
    archive = root / "main.sfx"
    src = root / "src"
    names = [bench.entry_name(i) for i in range(bench.PROFILES["windows"][0])]

    prefix = work / "wineprefix"
    environment = wine_environment(prefix)
    subprocess.run(["wineboot", "-i"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        scratch = bench.Scratch(root)
        times = {key: [] for key in programs}
        order = list(programs)
        for round_number in range(args.rounds + 1):
            check = round_number == 0
            for key in order:
                out = scratch.fresh()
                os.link(archive, out / "main.sfx")
                times[key].append(timed_under_wine(programs[key], out, archive, environment))
                if check:
                    for name in names + ["main.txt"]:
                        assert bench.same_files(out / name, src / name), f"{key}: {name} differs"
                scratch.discard(out)
            print(f"  round {round_number}{' (warm-up, checked)' if check else ''}: "
                  + ", ".join(f"{key} {times[key][-1]:.2f}s" for key in order), flush=True)
            order.reverse()
        scratch.empty_trash()
    finally:
        subprocess.run(["wineserver", "-k"], env=environment)
        server.wait()

    times = {key: values[1:] for key, values in times.items()}
    print()
    print("| what | median (min-max) | over the plain program, median (min-max) | target |")
    print("|---|---|---|---|")
    met = True
    for key in programs:
        median, low, high = bench.summary(times[key])
        ratios = [a / b for a, b in zip(times[key], times["plain"])]
        ratio, ratio_low, ratio_high = bench.summary(ratios)
        target = ""
        if key == "vork":
            met = ratio <= TARGET
            target = f"<= {TARGET} {'ok' if met else 'MISSED'}"
        print(f"| {key} -x, {len(names)} entries | {median:.2f} ({low:.2f}-{high:.2f}) s | "
              f"{ratio:.2f} ({ratio_low:.2f}-{ratio_high:.2f}) | {target} |")
    print()
    print("target met" if met else "target MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
