"""Opens the recordings of the acquisition program's end-to-end test with recprobe.

Usage: probe_recordings.py <recprobe> <recordings folder>

For each recording listed in "recordings.txt" (kind, header path, seconds,
samples written): status 0, the model, 4 current channels and the voltage, the
size the writer reported, the lab book's note as a marker, and for raw data
every value equal to numpy's reading of the data file.
Exits with a non-zero status and a message at the first check that fails.
"""
import glob
import os
import subprocess
import sys

import numpy as np


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def probe(tool, header, *options):
    run = subprocess.run([tool, header, *options], capture_output=True, text=True, timeout=240)
    check(run.returncode == 0, f"{header}: recprobe exited {run.returncode}: {run.stdout[:200]} {run.stderr}")
    return run.stdout.splitlines()


def fields(lines):
    out = {}
    for line in lines:
        if line.startswith("status "):
            out["status"] = line.split()[1]
        elif ": " in line or line.endswith(":"):
            name, _, value = line.partition(":")
            out.setdefault(name, value.strip())
    return out


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "recordings.txt"), encoding="utf-8") as f:
        entries = [line.split() for line in f if line.strip()]
    check(sorted(e[0] for e in entries) == ["abf", "csv", "dat"], f"recordings listed: {entries}")
    for parts in entries:
        kind, header, written = parts[0], " ".join(parts[1:-2]), int(parts[-1])
        lines = probe(tool, header, "--markers")
        h = fields(lines)
        check(h.get("status") == "0", f"{header}: status {h.get('status')}")
        check(h["model"] == "Tessa", f"{header}: model {h['model']!r}")
        check(h["channels"] == "5", f"{header}: {h['channels']} channels")
        check(h["activeChannels"] == "0 1 2 3", f"{header}: active channels {h['activeChannels']}")
        check(int(h["size"]) == written, f"{header}: size {h['size']}, the writer wrote {written}")
        notes = [line for line in lines if f"e2e note {kind}" in line]
        check(len(notes) == 1, f"{header}: markers with the note: {notes}")
        if kind == "dat":
            files = sorted(glob.glob(header[: -len(".glv")] + "_*.dat"))
            expected = np.concatenate([np.fromfile(p, dtype="<f4") for p in files]).reshape(-1, 5)
            out = probe(tool, header, "--samples", "0", str(written))
            rows = [line.split() for line in out if line[:1].isdigit() and " " in line and ":" not in line]
            values = np.array([[float(x) for x in r[1:]] for r in rows], dtype=np.float64).astype(np.float32)
            check(values.shape == expected.shape, f"{header}: {values.shape} values, numpy reads {expected.shape}")
            check(np.array_equal(values, expected), f"{header}: values differ from numpy's reading")
        print(f"{kind}: status 0, {written} samples, {h['channels']} channels, note found")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAILED:", e)
        sys.exit(1)
