#!/usr/bin/python3
"""Histogram counting beside numpy, on the same 10^7 float32 values, in one run.

usage: histogram_vs_numpy.py <benchmarks executable>

Draws the values (Gaussian, mean 5, sd 35), runs the Histogram benchmarks on
them and times numpy's round/clip/bincount of the same values into the same
bins (range 200, bin 0.5: 881 bins), then prints each figure beside numpy's
and the rate against the fastest device stream (200 kHz x 16 channels).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

VALUES = 10_000_000
STREAM = 200_000 * 16  # values per second of the fastest device


def numpy_seconds(x, repeats=7):
    w = np.float32(0.5)
    c = int(round(np.float32(220.0) / w))
    best = float('inf')
    for _ in range(repeats):
        start = time.perf_counter()
        k = np.clip(np.rint(x / w), -c, c).astype(np.int64) + c
        counts = np.bincount(k, minlength=2 * c + 1)
        int(np.argmax(counts))
        best = min(best, time.perf_counter() - start)
    return best


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    x = np.random.default_rng(20240521).normal(5.0, 35.0, VALUES).astype(np.float32)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'values.f32')
        x.astype('<f4').tofile(path)
        before = numpy_seconds(x)
        out = subprocess.run([argv[1], '--benchmark_filter=^BM_Histogram', '--benchmark_format=json'],
                             env=dict(os.environ, CORVIDA_BENCH_HISTOGRAM_VALUES=path),
                             check=True, capture_output=True, text=True).stdout
        after = numpy_seconds(x)
    reference = min(before, after)
    print(f'{"numpy round/clip/bincount":38s} {reference * 1e3:8.2f} ms  '
          f'{VALUES / reference / 1e6:8.1f} M values/s')
    for bench in json.loads(out)['benchmarks']:
        seconds = bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
        rate = VALUES / seconds
        print(f'{bench["name"]:38s} {seconds * 1e3:8.2f} ms  {rate / 1e6:8.1f} M values/s  '
              f'{reference / seconds:5.2f} x numpy  {rate / STREAM:6.1f} x fastest stream')


if __name__ == '__main__':
    main(sys.argv)
