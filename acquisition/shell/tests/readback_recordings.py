"""Reads back the recordings the acquisition program's end-to-end test made.

Usage: readback_recordings.py <recordings folder>

The folder holds "recordings.txt" (one line per recording: kind, header
path, seconds between the start's and the stop's acts, samples written) and
the recording folders. Each
header is parsed as the analysis program parses a version 2.0 header; the data
are read with numpy (raw floats), Python's csv module (CSV) and stfio (ABF).
Exits with a non-zero status and a message at the first check that fails.
"""
import csv
import glob
import math
import os
import sys

import numpy as np

EXPECTED_MODEL = "Tessa"
EXPECTED_CHANNELS = 4
EXPECTED_RANGE = (200, "pA")
HOLDING_MV = 100.0
# The four-channel sample's sampling rates, in Hz.
RATES_HZ = [1220.703125, 4882.8125, 9765.625, 19531.25, 50000, 100000, 200000]
NOMINAL = {80: 78.125, 40: 39.0625, 20: 19.53125, 10: 9.765625, 5: 4.8828125, 1.25: 1.220703125}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def parse_header(path):
    """The fields of a version 2.0 header as the analysis program reads them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    words = text.split()
    check(len(words) >= 3 and words[0] == "GLV" and words[2] == "2.0", f"{path}: not a version 2.0 header")
    rest = text.split("2.0", 1)[1]
    h = {"model": "", "channels": -1, "range": 0, "rangeUnit": "", "rate": 0.0, "rateUnit": "", "active": []}
    factor = 1.0
    for line in rest.split("\n"):
        w = line.strip().split()
        if not w:
            continue
        low = [x.lower() for x in w]

        def at(i):
            return low[i] if i < len(low) else ""

        if low[0].startswith("corvida") and len(w) > 1:
            h["model"] = w[1]
        elif low[0].startswith("channels") and len(w) > 1:
            h["channels"] = int(w[1])
        elif low[0].startswith("range") and len(w) > 2:
            h["range"] = int(w[1])
            h["rangeUnit"] = w[2]
        elif low[0].startswith("sampling") and at(1).startswith("frequency") and at(2).startswith("(sr)") and len(w) > 4:
            h["rate"] = float(w[3])
            h["rateUnit"] = w[4]
        elif low[0].startswith("oversampling") and len(w) > 2:
            if w[2].startswith("enabled"):
                factor = float(w[1][1:-1])
        elif low[0].startswith("active") and at(1).startswith("channels"):
            h["active"] = [int(x) - 1 for x in w[2:]]
    rate = h["rate"] * factor
    rate = NOMINAL.get(rate, rate)
    multiplier = {"g": 1e9, "m": 1e6, "k": 1e3}.get(h["rateUnit"][:1].lower(), 1.0)
    h["rateHz"] = rate * multiplier
    return h


def check_header(h, path):
    check(h["model"] == EXPECTED_MODEL, f"{path}: model {h['model']!r}")
    check(h["channels"] == EXPECTED_CHANNELS, f"{path}: channels {h['channels']}")
    check((h["range"], h["rangeUnit"]) == EXPECTED_RANGE, f"{path}: range {h['range']} {h['rangeUnit']}")
    check(any(abs(h["rateHz"] - r) < 1e-6 for r in RATES_HZ), f"{path}: sampling rate {h['rateHz']} Hz")
    check(h["active"] == list(range(EXPECTED_CHANNELS)), f"{path}: active channels {h['active']}")


def check_count(n, written, rate, seconds, what):
    check(n == written, f"{what}: {n} samples, the writer wrote {written}")
    expected = rate * seconds
    check(abs(n - expected) <= 0.02 * expected + 128, f"{what}: {n} samples for {seconds} s at {rate} Hz")


def check_values(currents, voltage, what):
    check(np.all(np.isfinite(currents)), f"{what}: a current is not finite")
    limit = EXPECTED_RANGE[0] * (1 + 1e-4)
    check(np.all(np.abs(currents) <= limit), f"{what}: a current beyond the range ({np.abs(currents).max()})")
    check(np.all(np.isfinite(voltage)), f"{what}: a voltage is not finite")
    check(abs(np.median(voltage) - HOLDING_MV) < 0.5, f"{what}: holding voltage {np.median(voltage)} mV")
    check(np.all(np.abs(voltage - HOLDING_MV) < 1.0), f"{what}: voltage away from the holding voltage")


def check_dat(base, h, written, seconds):
    files = sorted(glob.glob(base + "_*.dat"))
    check(len(files) == 1, f"{base}: data files {files}")
    columns = len(h["active"]) + 1
    raw = np.fromfile(files[0], dtype=np.float32)
    check(raw.size % columns == 0, f"{files[0]}: {raw.size} values are not rows of {columns}")
    rows = raw.reshape(-1, columns)
    check_count(rows.shape[0], written, h["rateHz"], seconds, files[0])
    check_values(rows[:, :-1], rows[:, -1], files[0])


def check_csv(base, h, written, seconds):
    files = sorted(glob.glob(base + "_*.csv"))
    check(len(files) == 1, f"{base}: data files {files}")
    with open(files[0], newline="") as f:
        # A last line without its line end is no row, as the analysis program reads it.
        reader = csv.reader(f.read().split("\n")[:-1])
        head = next(reader)
        names = [f"current channel {c + 1}" for c in h["active"]] + ["voltage channel [mV]"]
        check(head == names, f"{files[0]}: column row {head}")
        rows = np.array([[float(x) for x in row] for row in reader])
    check_count(rows.shape[0], written, h["rateHz"], seconds, files[0])
    check_values(rows[:, :-1], rows[:, -1], files[0])


def check_abf(base, h, written, seconds):
    import stfio

    files = sorted(glob.glob(base + "_CH*.abf"))
    check(len(files) == len(h["active"]), f"{base}: ABF files {files}")
    for path in files:
        rec = stfio.read(path)
        check(len(rec) == 2, f"{path}: {len(rec)} channels")
        # A gap-free file comes back in sections of the reader's own length.
        current = np.concatenate([np.asarray(s.asarray(), dtype=float) for s in rec[0]])
        voltage = np.concatenate([np.asarray(s.asarray(), dtype=float) for s in rec[1]])
        check(abs(rec.dt - 1000.0 / h["rateHz"]) < 1e-3, f"{path}: sample interval {rec.dt} ms")
        check(len(current) == len(voltage), f"{path}: channels of {len(current)} and {len(voltage)} samples")
        check_count(len(current), written, h["rateHz"], seconds, path)
        check_values(current, voltage, path)


def check_note(base, kind):
    path = base + "_lab_book.txt"
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    notes = [line for line in lines if not line.startswith("_")]
    check(len(notes) == 1, f"{path}: {len(notes)} entries")
    fields = notes[0].split(", ")
    check(len(fields) > 3 and fields[2] == "Written Note", f"{path}: entry {notes[0]!r}")
    check(fields[3] == f"'e2e note {kind}'", f"{path}: note {fields[3]!r}")


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "recordings.txt"), encoding="utf-8") as f:
        entries = [line.split() for line in f if line.strip()]
    check(sorted(e[0] for e in entries) == ["abf", "csv", "dat"], f"recordings listed: {entries}")
    for parts in entries:
        kind, header, seconds, written = parts[0], " ".join(parts[1:-2]), float(parts[-2]), int(parts[-1])
        # Three seconds asked for; a loaded runner (sanitizers, two cores) stops later.
        check(2.5 <= seconds <= 8.0, f"{header}: recorded for {seconds} s")
        h = parse_header(header)
        check_header(h, header)
        base = header[: -len(".glv")]
        {"dat": check_dat, "csv": check_csv, "abf": check_abf}[kind](base, h, written, seconds)
        check_note(base, kind)
        print(f"{kind}: {written} samples at {h['rateHz']} Hz, {h['model']}, {h['channels']} channels, "
              f"{h['range']} {h['rangeUnit']}")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
