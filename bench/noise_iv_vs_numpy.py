#!/usr/bin/python3
"""The noise report and I/V benchmarks beside numpy, in one run.

usage: noise_iv_vs_numpy.py <benchmarks executable>

Runs the noise, I/V and packet-copy benchmarks (400,000 instants of 16
currents and the voltage, 2 s of a 200 kHz stream) and times numpy on the
same shape: mean and std(ddof=0) of every column over the window, and, for
the I/V graph, rounding the voltage, cutting it into plateaus and averaging
the 30-90 % region of each plateau's current. Prints each figure in
instants per second, beside numpy's and as a multiple of the stream.
"""
import json
import subprocess
import sys
import time

import numpy as np

INSTANTS = 400_000
CHANNELS = 16
STREAM = 200_000  # instants per second of the fastest device
PLATEAU = 5000


def data():
    rng = np.random.default_rng(20240613)
    vc = (-90.0 + 10.0 * ((np.arange(INSTANTS) // PLATEAU) % 19)).astype(np.float32)
    currents = (0.8 * vc[:, None] + 12.0 + rng.normal(0, 3.0, (INSTANTS, CHANNELS))).astype(np.float32)
    return np.column_stack([currents, vc]).astype(np.float32)


def best(f, repeats=7):
    seconds = float('inf')
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        seconds = min(seconds, time.perf_counter() - start)
    return seconds


def noise(x):
    y = x.astype(np.float64)
    return y.mean(axis=0), y.std(axis=0, ddof=0)


def iv(x):
    v = np.round(x[:, -1].astype(np.float64))
    i = x[:, 0].astype(np.float64)
    starts = np.concatenate([[0], np.flatnonzero(np.diff(v)) + 1])
    ends = np.concatenate([starts[1:], [v.size]])
    n = ends - starts
    first = starts + np.floor(0.3 * n).astype(np.int64)
    stop = starts + np.ceil(0.9 * n).astype(np.int64)
    sums = np.cumsum(np.concatenate([[0.0], i]))
    return (sums[stop] - sums[first]) / (stop - first), v[starts]


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    x = data()
    before = {'noise': best(lambda: noise(x)), 'iv': best(lambda: iv(x))}
    out = subprocess.run([argv[1], '--benchmark_filter=^BM_(Noise|Iv|CopyPacket)', '--benchmark_format=json'],
                         check=True, capture_output=True, text=True).stdout
    after = {'noise': best(lambda: noise(x)), 'iv': best(lambda: iv(x))}
    reference = {k: min(before[k], after[k]) for k in before}
    for name, seconds in [('numpy mean/std of 17 columns', reference['noise']),
                          ('numpy plateau ROI means', reference['iv'])]:
        print(f'{name:38s} {seconds * 1e3:8.2f} ms  {INSTANTS / seconds / 1e6:8.2f} M instants/s  '
              f'{INSTANTS / seconds / STREAM:7.1f} x stream')
    for bench in json.loads(out)['benchmarks']:
        seconds = bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
        rate = INSTANTS / seconds
        line = f'{bench["name"]:38s} {seconds * 1e3:8.2f} ms  {rate / 1e6:8.2f} M instants/s  {rate / STREAM:7.1f} x stream'
        for key, word in [('noise', 'Noise'), ('iv', 'Iv')]:
            if word in bench['name']:
                line += f'  {reference[key] / seconds:5.2f} x numpy'
        print(line)


if __name__ == '__main__':
    main(sys.argv)
