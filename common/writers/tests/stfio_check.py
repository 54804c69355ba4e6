#!/usr/bin/python3
"""Opens ABF files with an independent reader (python3-stfio) and prints, for each file, its
channels with their units, the sample interval and the sample count; checks them against the
expectations given.

    stfio_check.py FILE.abf... [--channels Input:pA,Vc:mV] [--dt-ms 0.1] [--samples N]
                               [--compare [--tolerance T[,T...]]]

--compare reads FILE.f32 beside each file (little-endian float32, the channels interleaved
sample by sample) and requires every value to match within the tolerance of its channel
(0: equal as float32). The reader cuts gap-free data into sections; they are joined here.
Exit status 0 when every check holds, 1 otherwise.
"""
import argparse
import os
import sys

import numpy as np
import stfio


def read(path):
    rec = stfio.read(path)
    channels = []
    for ch in rec:
        values = np.concatenate([np.asarray(section, dtype=np.float64) for section in ch]) if len(ch) else np.zeros(0)
        channels.append((ch.name, ch.yunits, values))
    return rec.dt, rec.xunits, channels


def check(path, args):
    failures = []
    dt, xunits, channels = read(path)
    counts = {len(values) for _, _, values in channels}
    print(f"{path}: channels {', '.join(f'{name} [{unit}]' for name, unit, _ in channels)}; "
          f"dt {dt:g} {xunits}; samples {'/'.join(str(c) for c in sorted(counts))}")

    if args.channels is not None:
        found = ",".join(f"{name}:{unit}" for name, unit, _ in channels)
        if found != args.channels:
            failures.append(f"channels {found}, expected {args.channels}")
    if args.dt_ms is not None:
        dt_ms = dt if xunits == "ms" else dt * 1000.0 if xunits == "s" else None
        if dt_ms is None or abs(dt_ms - args.dt_ms) > 1e-9 * max(1.0, args.dt_ms):
            failures.append(f"dt {dt} {xunits}, expected {args.dt_ms} ms")
    if args.samples is not None and counts != {args.samples}:
        failures.append(f"samples {sorted(counts)}, expected {args.samples}")

    if args.compare:
        reference = np.fromfile(os.path.splitext(path)[0] + ".f32", dtype="<f4")
        n = len(channels)
        tolerances = [float(t) for t in args.tolerance.split(",")]
        if len(tolerances) == 1:
            tolerances *= n
        if n == 0 or len(reference) % n or len(tolerances) != n:
            failures.append(f"reference of {len(reference)} values does not fit {n} channels")
        else:
            for c, (name, _, values) in enumerate(channels):
                expected = reference[c::n]
                if len(values) != len(expected):
                    failures.append(f"{name}: {len(values)} samples, reference {len(expected)}")
                    continue
                got = values.astype(np.float32)
                if tolerances[c] == 0:
                    bad = np.flatnonzero(got != expected)
                else:
                    bad = np.flatnonzero(np.abs(got.astype(np.float64) - expected) > tolerances[c])
                if len(bad):
                    i = bad[0]
                    failures.append(f"{name}: {len(bad)} values differ, first at {i}: {got[i]!r} != {expected[i]!r}")

    for f in failures:
        print(f"  FAIL {f}")
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+")
    parser.add_argument("--channels")
    parser.add_argument("--dt-ms", type=float)
    parser.add_argument("--samples", type=int)
    parser.add_argument("--compare", action="store_true")
    parser.add_argument("--tolerance", default="0")
    args = parser.parse_args()
    ok = True
    for path in args.files:
        try:
            ok = check(path, args) and ok
        except Exception as e:  # an unreadable file is a failed check, not a crash of the test
            print(f"{path}: FAIL {type(e).__name__}: {e}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
