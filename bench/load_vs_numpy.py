#!/usr/bin/python3
"""Opening and loading a 1 GiB raw recording beside numpy, in one run.

usage: load_vs_numpy.py <benchmarks executable>

Writes, in a temporary folder, a recording of 4 currents and the voltage as
raw 32-bit floats (1 GiB, random values) with its header, reads it once so
that it sits in the page cache, then times numpy reducing a memmap of the file
to the min/max pairs the section loader makes (groups of size / 5000 rows),
runs BM_OpenAndLoadDat (reader + loader) on the same file, checks that both
give the same pairs and prints the ratio. A CSV recording of about 100 MB is
opened and loaded too, beside a plain read of its bytes. On both sides the
best of several timings, so that other load on the machine weighs on neither.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

COLUMNS = 5
DAT_BYTES = 1 << 30
CSV_ROWS = 2_400_000
HEADER = ("GLV Version: 2.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: 4\n"
          "Range: 200 pA\nSampling frequency (SR): 100 kHz\nFinal bandwidth: 10 kHz\n"
          "Active channels: 1 2 3 4\n")


def write_recording(folder, name, rows, csv):
    rng = np.random.default_rng(20240612)
    with open(os.path.join(folder, name + ".glv"), "w", encoding="utf-8") as f:
        f.write(HEADER)
    path = os.path.join(folder, name + ("_000.csv" if csv else "_000.dat"))
    with open(path, "wb") as f:
        if csv:
            f.write(b"current channel 1,current channel 2,current channel 3,current channel 4,"
                    b"voltage channel [mV]\n")
        done = 0
        while done < rows:
            n = min(8_000_000 if not csv else 500_000, rows - done)
            block = rng.uniform(-200, 200, (n, COLUMNS)).astype("<f4")
            if csv:
                np.savetxt(f, block, fmt="%g", delimiter=",")
            else:
                block.tofile(f)
            done += n
    return os.path.join(folder, name + ".glv"), path


def numpy_pairs(path):
    """What the loader makes of the whole file: per channel min, max of each group.

    numpy's quick form: a few groups at a time made channel-major, then reduced
    along their last axis (reducing the middle axis of the (groups, factor,
    channels) view directly is several times slower)."""
    rows = os.path.getsize(path) // (4 * COLUMNS)
    factor = rows // 5000
    groups = rows // factor
    a = np.memmap(path, dtype="<f4", mode="r", shape=(rows, COLUMNS))[: groups * factor]
    a = a.reshape(groups, factor, COLUMNS)
    pairs = np.empty((COLUMNS, groups, 2), dtype=np.float32)
    step = 64
    for g in range(0, groups, step):
        block = np.ascontiguousarray(a[g : g + step].transpose(2, 0, 1))
        pairs[:, g : g + step, 0] = block.min(axis=2)
        pairs[:, g : g + step, 1] = block.max(axis=2)
    return pairs.reshape(COLUMNS, -1)


def best(seconds, job):
    result = job()
    fastest = float("inf")
    end = time.perf_counter() + seconds
    while True:
        start = time.perf_counter()
        result = job()
        fastest = min(fastest, time.perf_counter() - start)
        if time.perf_counter() > end:
            return fastest, result


def benchmark(tool, filter_, env):
    out = subprocess.run([tool, f"--benchmark_filter={filter_}", "--benchmark_format=json",
                          "--benchmark_repetitions=3"],
                         env=dict(os.environ, **env), check=True, capture_output=True, text=True).stdout
    figures = {}
    for bench in json.loads(out)["benchmarks"]:
        if bench.get("run_type", "iteration") != "iteration":
            continue
        seconds = bench["real_time"] / {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1.0}[bench["time_unit"]]
        name = bench["name"].split("/")[0]
        figures[name] = min(figures.get(name, float("inf")), seconds)
    return figures


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        header, data = write_recording(folder, "big", DAT_BYTES // (4 * COLUMNS), csv=False)
        with open(data, "rb") as f:  # into the page cache
            while f.read(1 << 24):
                pass
        before, expected = best(3, lambda: numpy_pairs(data))
        values = os.path.join(folder, "values.f32")
        ours = benchmark(argv[1], "^BM_(OpenAndLoadDat|ReadDatSameBytes)/",
                         {"CORVIDA_BENCH_LOAD_DAT": header, "CORVIDA_BENCH_LOAD_OUT": values})
        after, _ = best(3, lambda: numpy_pairs(data))
        loaded = np.fromfile(values, dtype="<f4").reshape(COLUMNS, -1)
        if loaded.shape != expected.shape or not np.array_equal(loaded, expected):
            sys.exit(f"FAILED: the loader's pairs differ from numpy's ({loaded.shape}, {expected.shape})")
        reference = min(before, after)
        load = ours["BM_OpenAndLoadDat"]
        print(f"1 GiB raw: open + load {load:.3f} s   numpy memmap min/max {reference:.3f} s   "
              f"{load / reference:.2f} x numpy's time   (plain read of the file {ours['BM_ReadDatSameBytes']:.3f} s)"
              "   same pairs")
        os.remove(data)

        header, data = write_recording(folder, "text", CSV_ROWS, csv=True)
        ours = benchmark(argv[1], "^BM_(OpenAndLoadCsv|ReadCsvSameBytes)/", {"CORVIDA_BENCH_LOAD_CSV": header})
        size = os.path.getsize(data) / 1e6
        print(f"{size:.0f} MB CSV: open + load {ours['BM_OpenAndLoadCsv']:.3f} s   "
              f"(plain read of the file {ours['BM_ReadCsvSameBytes']:.3f} s)")


if __name__ == "__main__":
    main(sys.argv)
