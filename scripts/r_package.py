#!/usr/bin/env python3
"""Builds the R package from the tree: a copy of r/ completed with the suite's
sources it needs, its generated files and test fixtures made by the suite's
own programs, then `R CMD build`.

    scripts/r_package.py OUT PROGRAMS

OUT receives the package folder `kalvor/` and the source tarball; PROGRAMS is
the folder of the built programs (kalvor, kalvor-test).

The sources are found from the package's own C++ files: every header they
include from the tree, recursively, with the .cpp beside each header. No
statistic is written twice: the package compiles the very files the programs
are built from.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "r"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def suite_sources(glue):
    """Headers and sources of the tree reached from the files `glue`."""
    found = set()
    pending = list(glue)
    while pending:
        text = pending.pop().read_text()
        for name in INCLUDE.findall(text):
            header = ROOT / name
            if not header.is_file() or name in found:
                continue  # the package's own headers, or already taken
            found.add(name)
            pending.append(header)
            source = header.with_suffix(".cpp")
            if source.is_file():
                relative = str(source.relative_to(ROOT))
                if relative not in found:
                    found.add(relative)
                    pending.append(source)
    return sorted(found)


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def copy_sources(package):
    src = package / "src"
    names = suite_sources(sorted(src.glob("*.cpp")) + sorted(src.glob("*.h")))
    for name in names:
        if name.endswith(".cpp"):
            # R compiles the sources of src/ itself: one flat name per file.
            target = src / name.replace("/", "_")
        else:
            target = src / "suite" / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(ROOT / name, target)
    (src / "suite" / "SOURCES").write_text(
        "Files of the suite's tree compiled into this package:\n" + "".join(n + "\n" for n in names))


def kalvor_graph(programs, map_dir, ifsub, out):
    """The graph data file of kalvor's actual-map run on the map in map_dir,
    in the mode `ifsub`."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copyfile(map_dir / "map.dat", Path(work) / "map.dat")
        lines = (map_dir / "SAMP.ST$").read_bytes().split(b"\n")
        lines[1] = str(ifsub).encode() + (b"\r" if lines[1].endswith(b"\r") else b"")
        (Path(work) / "SAMP.ST$").write_bytes(b"\n".join(lines))
        run([str(programs / "kalvor")], cwd=work, stdout=subprocess.DEVNULL)
        shutil.copyfile(Path(work) / "graph.dat", out)


def kalvor_test_table(programs, map_path, args, out):
    """The CSV table of a kalvor-test run."""
    run([str(programs / "kalvor-test"), str(map_path), *args, "--threads", "2", "-o", str(out)],
        stdout=subprocess.DEVNULL)


# kalvor-test runs that mci_test must repeat bit for bit: map, null model,
# test, statistic, mode, simulations, seed (radii 0.02 to 0.2 by 0.012).
KALVOR_TEST_CASES = [
    ("amacrine", "labels", "erl", "delta", "sub", 199, "1"),
    ("amacrine", "torus", "mad", "mci", "full", 199, "7"),
    ("amacrine", "csr", "erl", "species:2", "full-self", 99, "18446744073709551615"),
    ("lansing", "torus", "erl", "delta", "sub", 99, "1"),
]

# spatstat's amacrine as a point map with every value in full: kalvor's reader
# rounds each to the same single-precision number as the package does.
WRITE_AMACRINE = """
d <- spatstat.data::amacrine
w <- d$window
writeLines(c(sprintf("%.17g %.17g %.17g %.17g", w$xrange[1], w$xrange[2], w$yrange[1], w$yrange[2]),
             sprintf("%d %.17g %.17g", as.integer(d$marks), d$x, d$y), "0"), commandArgs(TRUE))
"""


def make_fixtures(package, programs):
    fixtures = package / "tests" / "testthat" / "fixtures"
    fixtures.mkdir(parents=True, exist_ok=True)
    lansing = ROOT / "examples" / "lansing"
    for mode, ifsub in (("sub", 1), ("full", 0), ("full-self", 2)):
        kalvor_graph(programs, lansing, ifsub, fixtures / f"lansing-graph-{mode}.dat")
        for statistic in ("delta", "mci"):
            kalvor_test_table(programs, lansing / "map.dat",
                              ["--radius", "0.02", "--max", "0.2", "--step", "0.012", "--mode", mode,
                               "--statistic", statistic, "--nsim", "39"],
                              fixtures / f"lansing-observed-{mode}-{statistic}.csv")

    # The maps by names relative to the fixtures, which the summaries show.
    shutil.copyfile(lansing / "map.dat", fixtures / "lansing-map.dat")
    run(["Rscript", "-e", WRITE_AMACRINE, str(fixtures / "amacrine-map.dat")])
    index = ["case,map,null,test,statistic,mode,nsim,seed"]
    for number, (name, null, test, statistic, mode, nsim, seed) in enumerate(KALVOR_TEST_CASES, 1):
        table = fixtures / f"ktest-{number}.csv"
        with open(fixtures / f"ktest-{number}.txt", "w") as summary:
            run([str(programs / "kalvor-test"), f"{name}-map.dat", "--radius", "0.02", "--max", "0.2", "--step",
                 "0.012", "--null", null, "--test", test, "--statistic", statistic, "--mode", mode, "--nsim",
                 str(nsim), "--seed", seed, "--threads", "2", "-o", table.name], stdout=summary, cwd=fixtures)
        index.append(f"{number},{name},{null},{test},{statistic},{mode},{nsim},{seed}")
    (fixtures / "ktest-cases.csv").write_text("\n".join(index) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: r_package.py OUT PROGRAMS")
    out = Path(sys.argv[1]).resolve()
    programs = Path(sys.argv[2]).resolve()
    package = out / "kalvor"
    if package.exists():
        shutil.rmtree(package)
    out.mkdir(parents=True, exist_ok=True)
    shutil.copytree(PACKAGE, package)
    copy_sources(package)
    make_fixtures(package, programs)
    env = dict(os.environ, R_LIBS_USER=os.environ.get("R_LIBS_USER", ""))
    run(["Rscript", "-e",
         "options(warn = 2); suppressPackageStartupMessages(roxygen2::roxygenise(commandArgs(TRUE), "
         "roclets = c('rd', 'namespace'), load_code = roxygen2::load_source))", str(package)], env=env, stdout=subprocess.DEVNULL)
    run(["Rscript", "-e", "Rcpp::compileAttributes(commandArgs(TRUE))", str(package)], env=env)
    for old in out.glob("kalvor_*.tar.gz"):
        old.unlink()
    run(["R", "CMD", "build", "--no-manual", "kalvor"], cwd=out, env=env, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
