#!/usr/bin/python3
"""The FIR-filtered raw export beside scipy.signal.lfilter, same taps, same data, one run.

usage: fir_vs_scipy.py <benchmarks executable>

Draws 4 channels x 2^22 float32 samples (Gaussian, sd 10), runs BM_FirSaveData
on them (the writer's saveData at 100 kHz with the 2 kHz filter, writing its
file) and times scipy.signal.lfilter of the same taps (read from the build's
firsCoefficients.dat) on the same data before and after; checks that the
written currents equal scipy's output to float rounding and prints both times
and their ratio: on both sides the best of several runs.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.signal

CHANNELS = 4
SAMPLES = 1 << 22
TAPS = 251
RATES = 11
CUT_INDEX = 3     # 2000 Hz
RATE_INDEX = 7    # 100 kHz


def taps(executable, rate_index=RATE_INDEX):
    table = os.path.join(os.path.dirname(os.path.abspath(executable)), '..', 'resources', 'firsCoefficients.dat')
    values = np.fromfile(table, dtype='<f8')
    first = (CUT_INDEX * RATES + rate_index) * TAPS
    return values[first:first + TAPS]


def scipy_seconds(b, x, runs=3):
    best = float('inf')
    y = None
    for _ in range(runs):
        start = time.perf_counter()
        y = scipy.signal.lfilter(b, [1.0], x, axis=1)
        best = min(best, time.perf_counter() - start)
    return best, y


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    b = taps(argv[1])
    rng = np.random.default_rng(20240612)
    x = rng.normal(0.0, 10.0, (CHANNELS, SAMPLES)).astype(np.float32)
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, 'data.f32')
        x.astype('<f4').tofile(data)
        out = os.path.join(folder, 'out')
        os.mkdir(out)
        before, y = scipy_seconds(b, x)
        result = subprocess.run([argv[1], '--benchmark_filter=^BM_FirSaveData', '--benchmark_format=json'],
                                env=dict(os.environ, CORVIDA_BENCH_FIR_DATA=data, CORVIDA_BENCH_FIR_OUT=out),
                                check=True, capture_output=True, text=True).stdout
        after, _ = scipy_seconds(b, x)
        written = np.fromfile(os.path.join(out, 'fir', 'fir_000.dat'), dtype=np.float32).reshape(SAMPLES, CHANNELS + 1)
    reference = min(before, after)
    ours = min(bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
               for bench in json.loads(result)['benchmarks'] if bench.get('run_type', 'iteration') == 'iteration')
    error = np.max(np.abs(written[:, :CHANNELS].T - y)) / np.max(np.abs(y))
    print(f'FIR saveData {CHANNELS} x 2^22  {ours:7.3f} s   scipy.signal.lfilter {reference:7.3f} s   '
          f'{ours / reference:5.2f} x scipy\'s time   largest difference {error:.1e} of the largest value')
    if error > 1e-6:
        sys.exit('the written currents differ from scipy\'s')


if __name__ == '__main__':
    main(sys.argv)
