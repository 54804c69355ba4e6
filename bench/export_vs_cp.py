#!/usr/bin/python3
"""The analysis program's bulk jobs beside cp, numpy and scipy on the same files, in one run.

usage: export_vs_cp.py <benchmarks executable> [--only dat,abf,csv,fir,merge,e2e,small]

In a temporary folder (TMPDIR), with every file read once so that it sits in
the page cache:
- dat, abf: a 1 GiB raw recording of 4 currents and the voltage, exported by
  BM_ExportRecording (reader, file producer, manager, writer: the export job's
  chain) as DAT and as ABF, beside `cp` of the same file;
- csv: 2^21 samples of the same kind exported as CSV, beside numpy.savetxt
  ("%.6g") of the same rows;
- fir: BM_FirJobEndToEnd (16 currents and the voltage at 200 kHz, 2^19
  samples, the 2 kHz filter) beside a script that reads the same rows, filters
  them with scipy.signal.lfilter carrying its state from block to block (the
  writer's batch of 20000 rows) and writes them;
- merge: two 512 MiB recordings merged by BM_MergeRecordings, beside `cp` of
  both;
- e2e: `recprobe export` of the 1 GiB recording as DAT and as ABF, from the
  process's start to its exit, beside `cp` of the same file;
- small: `recprobe export` of a 200 kB recording (10,000 samples), start to
  exit, beside `recprobe` opening and describing the same recording.
Each side is timed three times, the reference before and after ours, and the
best of each is kept. Then the peak memory (largest resident set) of
`recprobe export` of the 1 GiB recording, whose DAT copy must hold the
source's bytes. Prints the load average with the figures: the machine may be
shared.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.signal

from fir_vs_scipy import taps

COLUMNS = 5
RATE_HZ = 100000
DAT_BYTES = 1 << 30
CSV_ROWS = 1 << 21
FIR_BATCH = 20000
RUNS = 3
HEADER = ("GLV Version: 2.0\n\nCorvida Tessa four-channel nanopore amplifier\nChannels: 4\n"
          "Range: 200 pA\nSampling frequency (SR): 100 kHz\nFinal bandwidth: 10 kHz\n"
          "Acquisition start time: 12/06/2024 10:00:00.000\nActive channels: 1 2 3 4\n")


def write_recording(folder, name, rows, seed):
    rng = np.random.default_rng(seed)
    with open(os.path.join(folder, name + ".glv"), "w", encoding="utf-8") as f:
        f.write(HEADER)
    path = os.path.join(folder, name + "_000.dat")
    with open(path, "wb") as f:
        done = 0
        while done < rows:
            n = min(4_000_000, rows - done)
            rng.uniform(-200, 200, (n, COLUMNS)).astype("<f4").tofile(f)
            done += n
    warm(path)
    return os.path.join(folder, name + ".glv"), path


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def seconds_of(job):
    start = time.perf_counter()
    job()
    return time.perf_counter() - start


def cp_seconds(sources, folder):
    def job():
        for k, source in enumerate(sources):
            subprocess.run(["cp", source, os.path.join(folder, f"cp{k}.dat")], check=True)
    spent = seconds_of(job)
    for k in range(len(sources)):
        os.remove(os.path.join(folder, f"cp{k}.dat"))
    return spent


def ours(tool, filter_, env):
    out = subprocess.run([tool, f"--benchmark_filter={filter_}", "--benchmark_format=json"],
                         env=dict(os.environ, **env), check=True, capture_output=True, text=True).stdout
    times = [b["real_time"] / {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1.0}[b["time_unit"]]
             for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not times or any("error_occurred" in b for b in json.loads(out)["benchmarks"]):
        sys.exit(f"{filter_} failed: {out}")
    return min(times)


def side_by_side(reference, mine):
    """Best of RUNS each, the reference's runs around ours."""
    refs, runs = [reference()], []
    for _ in range(RUNS):
        runs.append(mine())
    for _ in range(RUNS - 1):
        refs.append(reference())
    return min(refs), min(runs)


def savetxt_seconds(data, folder):
    rows = np.fromfile(data, dtype="<f4").reshape(-1, COLUMNS)
    target = os.path.join(folder, "numpy.csv")
    spent = seconds_of(lambda: np.savetxt(target, rows, fmt="%.6g", delimiter=","))
    os.remove(target)
    return spent


def lfilter_script_seconds(b, source, columns, folder):
    """Reads the rows, filters the currents block by block carrying the state, writes the rows."""
    target = os.path.join(folder, "scipy.dat")

    def job():
        rows = np.memmap(source, dtype="<f4", mode="r").reshape(-1, columns)
        state = np.zeros((columns - 1, len(b) - 1))
        with open(target, "wb") as f:
            for first in range(0, rows.shape[0], FIR_BATCH):
                block = rows[first:first + FIR_BATCH]
                y, state = scipy.signal.lfilter(b, [1.0], block[:, :-1].T, axis=1, zi=state)
                out = np.empty(block.shape, dtype="<f4")
                out[:, :-1] = y.T
                out[:, -1] = block[:, -1]
                out.tofile(f)
    spent = seconds_of(job)
    os.remove(target)
    return spent


def process_seconds(command):
    """Wall time of a program from its start to its exit."""
    return seconds_of(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))


def export_seconds(recprobe, header, out, kind):
    """`recprobe export` start to exit; its output removed afterwards."""
    spent = process_seconds([recprobe, "export", header, out, kind, kind])
    shutil.rmtree(os.path.join(out, kind))
    return spent


def peak_rss_mib(command):
    """Largest resident set of the command, in MiB, measured by a Python process of its own."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], check=True, capture_output=True)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    kib = subprocess.run([sys.executable, "-c", probe] + command, check=True, capture_output=True, text=True).stdout
    return int(kib) / 1024


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    tool = os.path.abspath(argv[1])
    only = set(argv[3].split(",")) if len(argv) > 3 and argv[2] == "--only" else {"dat", "abf", "csv", "fir", "merge",
                                                                                "e2e", "small"}
    recprobe = os.path.join(os.path.dirname(tool), "..", "tools", "recprobe", "recprobe")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out")
        os.mkdir(out)
        env = {"CORVIDA_BENCH_EXPORT_OUT": out}
        if only & {"dat", "abf", "e2e"}:
            header, data = write_recording(folder, "big", DAT_BYTES // (4 * COLUMNS), 20240612)
            env["CORVIDA_BENCH_EXPORT_SOURCE"] = header
            for name, arg, limit in (("dat", 0, 3.0), ("abf", 2, 5.0)):
                if name not in only:
                    continue
                cp, job = side_by_side(lambda: cp_seconds([data], out),
                                       lambda: ours(tool, f"^BM_ExportRecording/{arg}/", env))
                print(f"1 GiB export to {name.upper()}: {job:.3f} s   cp {cp:.3f} s   {job / cp:.2f} x cp "
                      f"(at most {limit:.0f} x)")
            if "e2e" in only and os.path.exists(recprobe):
                for name, limit in (("dat", 3.0), ("abf", 5.0)):
                    cp, job = side_by_side(lambda: cp_seconds([data], out),
                                           lambda: export_seconds(recprobe, header, out, name))
                    print(f"recprobe export of 1 GiB to {name.upper()}, start to exit: {job:.3f} s   cp {cp:.3f} s   "
                          f"{job / cp:.2f} x cp (at most {limit:.0f} x)")
            if os.path.exists(recprobe):
                for name in ("dat", "abf"):
                    peak = peak_rss_mib([recprobe, "export", header, out, name, name])
                    print(f"recprobe export to {name.upper()}: peak resident memory {peak:.1f} MiB")
                copied = os.path.join(out, "dat", "dat_000.dat")
                same = subprocess.run(["cmp", "-s", data, copied]).returncode == 0
                print(f"DAT copy holds the source's bytes: {same}")
                if not same:
                    sys.exit("FAILED: the DAT export differs from its source")
                shutil.rmtree(out)
                os.mkdir(out)
            os.remove(data)
        if "small" in only and os.path.exists(recprobe):
            small, _ = write_recording(folder, "small", 10000, 20240614)
            describe, job = side_by_side(lambda: process_seconds([recprobe, small]),
                                         lambda: export_seconds(recprobe, small, out, "dat"))
            print(f"recprobe export of 200 kB, start to exit: {job:.3f} s   recprobe opening it {describe:.3f} s   "
                  f"{job / describe:.2f} x (at most 3 x)")
        if "csv" in only:
            header, data = write_recording(folder, "rows", CSV_ROWS, 20240613)
            env["CORVIDA_BENCH_EXPORT_SOURCE"] = header
            numpy_, job = side_by_side(lambda: savetxt_seconds(data, folder),
                                       lambda: ours(tool, "^BM_ExportRecording/1/", env))
            print(f"2^21 samples to CSV: {job:.3f} s   numpy.savetxt %.6g {numpy_:.3f} s   "
                  f"{job / numpy_:.2f} x numpy's time   {job / CSV_ROWS * 1e9:.0f} ns per row")
            os.remove(data)
        if "fir" in only:
            b = taps(tool, 8)  # 200 kHz, 2 kHz
            channels, samples = 16, 1 << 19
            rng = np.random.default_rng(20241213)
            x = rng.normal(0.0, 10.0, (channels, samples)).astype(np.float32)
            currents = os.path.join(folder, "currents.f32")
            x.astype("<f4").tofile(currents)
            # The rows the job's source recording holds: the currents, then the voltage.
            rows = np.empty((samples, channels + 1), dtype="<f4")
            rows[:, :channels] = x.T
            rows[:, channels] = (np.arange(samples) % 400) * 0.5
            source = os.path.join(folder, "firsource.dat")
            rows.tofile(source)
            warm(source)
            script, job = side_by_side(lambda: lfilter_script_seconds(b, source, channels + 1, folder),
                                       lambda: ours(tool, "^BM_FirJobEndToEnd/",
                                                    {"CORVIDA_BENCH_FIRJOB_DATA": currents}))
            print(f"FIR copy 16 + Vc x 2^19 at 2 kHz: {job:.3f} s   lfilter block by block + write {script:.3f} s   "
                  f"{job / script:.2f} x the script's time (at most 0.25 x)")
        if "merge" in only:
            half = DAT_BYTES // 2 // (4 * COLUMNS)
            a, data_a = write_recording(folder, "a", half, 1)
            b_, data_b = write_recording(folder, "b", half, 2)
            env.update({"CORVIDA_BENCH_MERGE_A": a, "CORVIDA_BENCH_MERGE_B": b_})
            cp, job = side_by_side(lambda: cp_seconds([data_a, data_b], out),
                                   lambda: ours(tool, "^BM_MergeRecordings/", env))
            print(f"merge of 2 x 512 MiB: {job:.3f} s   cp of both {cp:.3f} s   {job / cp:.2f} x cp (at most 4 x)")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main(sys.argv)
