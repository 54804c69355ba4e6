#!/usr/bin/python3
"""Checks a filtered copy against scipy's filter of its source, both raw float
recordings of the same layout (currents, then the voltage, per row):

    fir_against_scipy.py SOURCE.dat COPY.dat COLUMNS CUT_HZ RATE_HZ

Each current of the copy must equal float32(lfilter(firwin(251, CUT, Hamming,
fs=RATE), 1, current)) within one float step; the voltage must be unchanged
to the bit. Exit status 0 when it holds, 1 otherwise.
"""
import sys

import numpy as np
from scipy import signal


def ordered(values):
    # float32 as integers that count float steps across zero too
    i = values.view(np.int32).astype(np.int64)
    return np.where(i < 0, np.int64(-2**31) - i, i)


def main():
    source_path, copy_path, columns, cut, rate = sys.argv[1:6]
    columns = int(columns)
    source = np.fromfile(source_path, dtype="<f4").reshape(-1, columns)
    copy = np.fromfile(copy_path, dtype="<f4").reshape(-1, columns)
    print(f"source {source.shape[0]} rows, copy {copy.shape[0]} rows, cut {cut} Hz at {rate} Hz")
    if source.shape != copy.shape:
        print("the copy does not hold every row")
        return 1
    taps = signal.firwin(251, float(cut), window="hamming", fs=float(rate))
    expected = signal.lfilter(taps, 1, source[:, :-1].astype(np.float64), axis=0).astype(np.float32)
    steps = np.abs(ordered(np.ascontiguousarray(copy[:, :-1])) - ordered(expected))
    worst = int(steps.max()) if steps.size else 0
    print(f"currents: at most {worst} float steps from scipy")
    voltage_same = np.array_equal(copy[:, -1].view(np.int32), source[:, -1].view(np.int32))
    print("voltage unchanged" if voltage_same else "voltage changed")
    return 0 if worst <= 1 and voltage_same else 1


if __name__ == "__main__":
    sys.exit(main())
