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
import random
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


# The census example's options, for kalvor-import and census_ppp() alike.
CENSUS_OPTIONS = ["--x", "gx", "--y", "gy", "--species", "sp", "--tree", "tag", "--dbh", "dbh", "--min-dbh", "100",
                  "--status", "status", "--alive", "alive,broken", "--min-plants", "3", "--window", "0,100,0,100",
                  "--sort"]


def census_fixtures(programs, package, fixtures):
    """The census example in the package (inst/extdata), and what
    kalvor-import makes of it: the map, the legend and the rejects file."""
    extdata = package / "inst" / "extdata"
    extdata.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(ROOT / "examples" / "census" / "stems.csv", extdata / "census.csv")
    run([str(programs / "kalvor-import"), str(extdata / "census.csv"), *CENSUS_OPTIONS, "-o",
         str(fixtures / "census-map.dat"), "--legend", str(fixtures / "census-species.txt"), "--rejects",
         str(fixtures / "census-rejects.csv")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# kalvor-test runs that mci_test and mci_curves must repeat bit for bit, or
# refuse as the program refuses them: the map, then the program's options
# (radii 0.02 to 0.2 by 0.012 unless given; species by number, as in the
# map file).
KALVOR_TEST_CASES = [
    ("amacrine", "--null labels --test erl --statistic delta --mode sub --nsim 199 --seed 1"),
    ("amacrine", "--null torus --test mad --statistic mci --mode full --nsim 199 --seed 7"),
    ("amacrine", "--null csr --test erl --statistic species:2 --mode full-self --nsim 99 --seed 18446744073709551615"),
    ("lansing", "--null torus --test erl --nsim 99 --seed 1"),
    ("amacrine", "--null torus:1 --test rank --alternative greater --nsim 199 --seed 3"),
    ("lansing", "--null labels:2,5 --test st --statistic combined --nsim 99 --seed 2 --step 0.036"),
    ("amacrine", "--null csr --test qdir --alternative less --test-radii 0.05 0.15 --nsim 99 --seed 4"),
    ("amacrine", "--null labels --test dclf --mode full --nsim 39 --seed 5"),
    # The rank test's p-interval at N = 99, and a combined test in one step.
    ("amacrine", "--null csr --test rank --nsim 99 --seed 6"),
    ("lansing", "--null labels:2,5 --test qdir --statistic combined --combined one-step --nsim 99 --seed 2 "
                "--step 0.036"),
    # Simulated maps with no plot at the largest radii: dropped, or the run stops.
    ("sparse", "--null csr --nsim 99 --seed 1 --radius 0.05 --max 0.45 --step 0.05"),
    ("sparse", "--null csr --nsim 99 --seed 1 --radius 0.05 --max 0.45 --step 0.05 --undefined stop"),
    # Plants of species 2 outside the rectangle: csr and torus:2 move them inside.
    ("outside", "--null csr --nsim 39"),
    ("outside", "--null csr --test mad --nsim 39 --allow-outside"),
    ("outside", "--null torus:1 --nsim 39"),
    ("outside", "--null torus:2 --nsim 39"),
    ("outside", "--null labels --nsim 39"),
    # Every curve the same (no information), and a model that cannot test the map.
    ("single", "--null csr --nsim 39 --radius 0.1 --max 0.3 --step 0.1"),
    ("stacked", "--null labels --nsim 39 --radius 0.1 --max 0.3 --step 0.1"),
    ("single", "--null labels --nsim 39 --radius 0.1 --max 0.3 --step 0.1"),
    # Tables: a polygon window with a hole, a map beyond kalvor's limits with
    # named species, and projected coordinates (moved to the corner).
    ("polygon-points.csv", "--window-file polygon-window.txt --sort --nsim 39 --radius 0.2 --max 1.4 --step 0.3"),
    ("polygon-points.csv", "--window-file polygon-window.txt --sort --null labels --test mad --statistic combined "
                           "--nsim 39 --radius 0.2 --max 1.4 --step 0.3"),
    ("polygon-points.csv", "--window-file polygon-window.txt --sort --null torus --nsim 39 --radius 0.2 --max 1.4 "
                           "--step 0.3"),
    ("large-points.csv", "--window 0,100,0,60 --sort --nsim 39 --seed 8 --radius 1 --max 5 --step 1"),
    ("large-points.csv", "--window 0,100,0,60 --sort --null torus:3 --statistic species:sp005 --test st "
                         "--alternative greater --nsim 39 --radius 1 --max 5 --step 1"),
    # The Lansing trees, two of which stand at one position.
    ("utm-points.csv", "-d ; --decimal-comma --sort --window 700000,700281.64,4740000,4740281.64 --null torus "
                       "--duplicates keep --nsim 99 --radius 6 --max 54 --step 6"),
    # Species fitted as Thomas processes, in a rectangle and in a polygon
    # window, the p-value corrected for the fit as well.
    ("lansing", "--null thomas --nsim 39 --composite 19 --fits ktest-thomas-1.tsv --seed 3"),
    ("polygon-points.csv", "--window-file polygon-window.txt --sort --null thomas --fit-range 0.8 --fit-exponents "
                           "0.5 2 --nsim 39 --fits ktest-thomas-2.tsv --radius 0.2 --max 1.4 --step 0.3"),
    # The inhomogeneous process of each species, and one species alone
    # from its fit (on a table's grid its plants unclustered: placed by csr).
    ("lansing", "--null thomas,hpp:0.1 --nsim 39 --composite 9 --fits ktest-thomas-3.tsv --seed 4"),
    ("lansing", "--null focal:3,thomas --statistic species:3 --nsim 39 --fits ktest-thomas-5.tsv --step 0.036"),
    ("large-points.csv", "--window 0,100,0,60 --sort --null focal:sp005,thomas --statistic species:sp005 --nsim 39 "
                         "--fits ktest-thomas-4.tsv --radius 1 --max 5 --step 1"),
    # The kernel and focal models, on kalvor's maps and on tables.
    ("amacrine", "--null hpp:0.1 --nsim 99 --seed 2"),
    ("amacrine", "--null focal:1 --statistic species:1 --nsim 39"),
    ("lansing", "--null focal:3,hpp:auto --statistic species:3 --nsim 39 --step 0.036"),
    ("polygon-points.csv", "--window-file polygon-window.txt --sort --null hpp:auto --nsim 39 --radius 0.2 --max 1.4 "
                           "--step 0.3"),
    ("large-points.csv", "--window 0,100,0,60 --sort --null focal:sp005,hpp:6 --statistic species:sp005 --nsim 39 "
                         "--radius 1 --max 5 --step 1"),
    ("outside", "--null hpp:0.2 --nsim 39"),
    # Species that first appear in another order than by name, and whose
    # names R's factor() sorts otherwise than by their bytes: one numbering.
    ("order-points.csv", "--window 0,1,0,1 --null torus --statistic combined --nsim 39 --radius 0.05 --max 0.2 "
                         "--step 0.05"),
]

# spatstat's amacrine as a point map with every value in full: kalvor's reader
# rounds each to the same single-precision number as the package does.
WRITE_AMACRINE = """
d <- spatstat.data::amacrine
w <- d$window
writeLines(c(sprintf("%.17g %.17g %.17g %.17g", w$xrange[1], w$xrange[2], w$yrange[1], w$yrange[2]),
             sprintf("%d %.17g %.17g", as.integer(d$marks), d$x, d$y), "0"), commandArgs(TRUE))
"""


def small_maps():
    """Small maps in the unit square for the cases above: (species, x, y)
    per plant."""
    rng = random.Random(19)
    # Thirty plants and one in the middle: the observed map has a plot at
    # every radius up to 0.45, most simulated maps have none there.
    sparse = [(1 + i % 2, round(rng.random(), 4), round(rng.random(), 4)) for i in range(30)] + [(1, 0.5, 0.5)]
    outside = [(1 + i % 2, round(rng.random(), 4), round(rng.random(), 4)) for i in range(60)]
    outside += [(2, 1.05, 0.5), (2, 0.3, -0.02), (2, 0.7, 1.2)]
    single = [(1, round(rng.random(), 4), round(rng.random(), 4)) for i in range(40)]
    stacked = [(1 + i % 2, 0.5, 0.5) for i in range(10)]
    return {"sparse": sparse, "outside": outside, "single": single, "stacked": stacked}


# A polygon window: a house-shaped outer ring
# (counter-clockwise) with a rectangular hole (clockwise), as spatstat
# orients them.
POLYGON_OUTER = [(0, 0), (10, 0), (10, 6), (5, 8), (0, 6)]
POLYGON_HOLE = [(3, 2), (3, 4), (6, 4), (6, 2)]


def inside_ring(ring, x, y):
    inside = False
    for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def table_maps(fixtures):
    """Tables for kalvor-test's own reader: plants in a polygon window with
    a hole, a map beyond kalvor's limits, and the Lansing trees in
    projected coordinates."""
    rng = random.Random(18)
    plants = []
    while len(plants) < 400:
        x, y = round(rng.uniform(0, 10), 3), round(rng.uniform(0, 8), 3)
        if inside_ring(POLYGON_OUTER, x, y) and not inside_ring(POLYGON_HOLE, x, y):
            plants.append((x, y, ("ash", "birch", "cedar")[len(plants) % 3]))
    (fixtures / "polygon-points.csv").write_text("x,y,species\n" + "".join(f"{x},{y},{k}\n" for x, y, k in plants))
    (fixtures / "polygon-window.txt").write_text(
        "outer\n" + "".join(f"{x} {y}\n" for x, y in POLYGON_OUTER) +
        "hole\n" + "".join(f"{x} {y}\n" for x, y in POLYGON_HOLE))

    # 16,000 plants of 110 species (more than kalvor holds of either), a few
    # common and many rare.
    names = [f"sp{k:03d}" for k in range(1, 111)]
    weights = [1 / k for k in range(1, 111)]
    rows = [f"{rng.uniform(0, 100):.2f},{rng.uniform(0, 60):.2f},{rng.choices(names, weights)[0]}\n"
            for _ in range(16000)]
    (fixtures / "large-points.csv").write_text("x,y,species\n" + "".join(rows))
    shutil.copyfile(ROOT / "examples" / "utm" / "plot.csv", fixtures / "utm-points.csv")

    # Four species, first met in the order maple, Oak, ash9, ash10.
    order = ["maple", "Oak", "ash9", "ash10"]
    rows = [f"{rng.random():.4f},{rng.random():.4f},{order[i % 4]}\n" for i in range(120)]
    (fixtures / "order-points.csv").write_text("x,y,species\n" + "".join(rows))


def kalvor_test_option_args(options):
    args = options.split()
    for name, value in (("--radius", "0.02"), ("--max", "0.2"), ("--step", "0.012")):
        if name not in args:
            args += [name, value]
    return args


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

    # The maps by names relative to the fixtures, which the summaries show;
    # the small ones also as tables of x, y and species for the tests.
    shutil.copyfile(lansing / "map.dat", fixtures / "lansing-map.dat")
    run(["Rscript", "-e", WRITE_AMACRINE, str(fixtures / "amacrine-map.dat")])
    for name, plants in small_maps().items():
        (fixtures / f"{name}-map.dat").write_text(
            "0 1 0 1\n" + "".join(f"{k} {x} {y}\n" for k, x, y in plants) + "0\n")
        (fixtures / f"{name}-points.csv").write_text(
            "x,y,species\n" + "".join(f"{x},{y},{k}\n" for k, x, y in plants))

    table_maps(fixtures)
    # Every species at once, the rare ones listed: the table mci_test returns
    # (enough simulations for the FDR envelope to flag a point).
    run([str(programs / "kalvor-test"), str(lansing / "map.dat"), "--radius", "0.02", "--max", "0.1", "--step", "0.02",
         "--null", "torus", "--nsim", "999", "--seed", "3", "--statistic", "species:all", "--min-tested", "200",
         "--threads", "2", "--quiet", "--species-table", str(fixtures / "lansing-species.csv"),
         "--departures", str(fixtures / "lansing-departures.csv")],
        stdout=subprocess.DEVNULL)
    # Each species in turn as the focal one, by its kernel: the same table.
    run([str(programs / "kalvor-test"), str(lansing / "map.dat"), "--radius", "0.02", "--max", "0.1", "--step", "0.02",
         "--null", "focal,hpp:0.05", "--nsim", "99", "--seed", "3", "--statistic", "species:all", "--min-tested",
         "200", "--threads", "2", "--quiet", "--species-table", str(fixtures / "lansing-focal-species.csv"),
         "--departures", str(fixtures / "lansing-focal-departures.csv")],
        stdout=subprocess.DEVNULL)
    # The local terms with their null envelope (labels keeps every centre).
    run([str(programs / "kalvor-test"), str(lansing / "map.dat"), "--radius", "0.02", "--max", "0.1", "--step", "0.02",
         "--null", "labels", "--nsim", "39", "--seed", "3", "--threads", "2", "--quiet", "--local",
         str(fixtures / "lansing-local.csv"), "--local-radii", "0.05"], stdout=subprocess.DEVNULL)
    census_fixtures(programs, package, fixtures)

    index = ["case,map,options,status"]
    for number, (name, options) in enumerate(KALVOR_TEST_CASES, 1):
        args = kalvor_test_option_args(options)
        with open(fixtures / f"ktest-{number}.txt", "w") as summary, \
                open(fixtures / f"ktest-{number}.err", "w") as errors:
            status = subprocess.run(
                [str(programs / "kalvor-test"), name if "." in name else f"{name}-map.dat", *args, "--threads", "2", "--quiet",
                 "-o", f"ktest-{number}.csv", "--curves", f"ktest-{number}-curves.csv"],
                stdout=summary, stderr=errors, cwd=fixtures).returncode
        if status not in (0, 1, 3):
            sys.exit(f"r_package.py: kalvor-test {' '.join(args)} ended with status {status}")
        index.append(f'{number},{name},"{" ".join(args)}",{status}')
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
