#!/usr/bin/python3
"""A filtered copy end to end beside scipy.signal.lfilter on the same samples, in one run.

usage: firjob_vs_scipy.py <benchmarks executable>

Draws 16 channels x 2^19 float32 currents (Gaussian, sd 10), runs
BM_FirJobEndToEnd on them (read, filter at 2 kHz, write; a 200 kHz recording
with the voltage as a 17th value per sample) and times scipy.signal.lfilter
of the same taps (from the build's firsCoefficients.dat) on the same
currents before and after; checks the copy's currents against scipy's and
prints both rates in values per second (17 values per sample on both sides),
their ratio, and the ratio to 10.2 M values/s, three times the fastest device
stream (200 kHz x 17 values), the least the job must reach.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

from fir_vs_scipy import scipy_seconds, taps

CHANNELS = 16
SAMPLES = 1 << 19
RATE_INDEX = 8    # 200 kHz, the 2 kHz filter as in fir_vs_scipy
TARGET = 3 * 200_000 * (CHANNELS + 1)   # 10.2 M values/s: three times the fastest stream


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    b = taps(argv[1], RATE_INDEX)
    rng = np.random.default_rng(20241213)
    x = rng.normal(0.0, 10.0, (CHANNELS, SAMPLES)).astype(np.float32)
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, 'data.f32')
        x.astype('<f4').tofile(data)
        before, y = scipy_seconds(b, x)
        result = subprocess.run([argv[1], '--benchmark_filter=^BM_FirJobEndToEnd', '--benchmark_format=json'],
                                env=dict(os.environ, CORVIDA_BENCH_FIRJOB_DATA=data, CORVIDA_BENCH_FIRJOB_OUT=folder),
                                check=True, capture_output=True, text=True).stdout
        after, _ = scipy_seconds(b, x)
        written = np.fromfile(os.path.join(folder, 'copy.dat'), dtype=np.float32).reshape(SAMPLES, CHANNELS + 1)
    reference = min(before, after)
    ours = min(bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
               for bench in json.loads(result)['benchmarks'] if bench.get('run_type', 'iteration') == 'iteration')
    values = SAMPLES * (CHANNELS + 1)
    error = np.max(np.abs(written[:, :CHANNELS].T - y)) / np.max(np.abs(y))
    print(f'FIR job {CHANNELS}+Vc x 2^19  {values / ours / 1e6:7.1f} M values/s   '
          f'scipy.signal.lfilter {values / reference / 1e6:7.1f} M values/s   '
          f'{reference / ours:5.2f} x scipy\'s rate   {values / ours / TARGET:5.2f} x the {TARGET / 1e6:.1f} M values/s target (at least 1 x)   '
          f'largest difference {error:.1e} of the largest value')
    if error > 1e-6:
        sys.exit('the copy\'s currents differ from scipy\'s')


if __name__ == '__main__':
    main(sys.argv)
