#!/usr/bin/python3
"""The automatic two-peak Gaussian fit beside scipy's curve_fit, same points, one run.

usage: fits_vs_scipy.py <benchmarks executable>

Computes 10^4 points x = -30 + 0.006 k of two peaks (A 30000, mu -10, sigma 3)
and (20000, 12, 4) over a baseline of 5, runs BM_GaussianFit on them (which
finds its own start) and times curve_fit (method 'lm') of the same model
started from the true peaks (C 0) before and after; the best timing on each side.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import curve_fit

SCALE = 2.5059928172283334


def model(x, *c):
    y = np.full_like(x, c[-1])
    for a, mu, sigma in zip(c[0:-1:3], c[1:-1:3], c[2:-1:3]):
        y += a / (sigma * SCALE) * np.exp(-0.5 * ((x - mu) / sigma) ** 2)
    return y


TRUE_PEAKS = [30000.0, -10.0, 3.0, 20000.0, 12.0, 4.0]


def scipy_seconds(x, y, p0, seconds=2.0):
    best = float('inf')
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        t = time.perf_counter()
        curve_fit(model, x, y, p0=p0, method='lm')
        best = min(best, time.perf_counter() - t)
    return best


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    x = -30.0 + 0.006 * np.arange(10000)
    y = model(x, *TRUE_PEAKS, 5.0)
    p0 = TRUE_PEAKS + [0.0]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'points.f64')
        np.column_stack([x, y]).astype('<f8').tofile(path)
        before = scipy_seconds(x, y, p0)
        out = subprocess.run([argv[1], '--benchmark_filter=^BM_GaussianFit', '--benchmark_format=json',
                              '--benchmark_min_time=1', '--benchmark_repetitions=3'],
                             env=dict(os.environ, CORVIDA_BENCH_FIT_POINTS=path),
                             check=True, capture_output=True, text=True).stdout
        after = scipy_seconds(x, y, p0)
    reference = min(before, after)
    ours = float('inf')
    for bench in json.loads(out)['benchmarks']:
        if bench.get('run_type', 'iteration') != 'iteration':
            continue
        ours = min(ours, bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']])
    print(f'2-peak fit, 10^4 points  ours {ours * 1e3:8.2f} ms   curve_fit {reference * 1e3:8.2f} ms   '
          f'{ours / reference:5.2f} x curve_fit\'s time')


if __name__ == '__main__':
    main(sys.argv)
