#!/usr/bin/python3
"""The spectrum transform beside numpy.fft.fft, on the same blocks, in one run.

usage: fft_vs_numpy.py <benchmarks executable>

Draws one float32 block each of N = 1024, 8192 and 65536 (Gaussian, sd 10),
runs the BM_FFT benchmarks on them and times numpy.fft.fft of the same blocks
before and after, then prints each figure beside numpy's: on both sides the
best of several timings, so that other load on the machine weighs on neither.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

SIZES = (1024, 8192, 65536)


def numpy_seconds(x, seconds=0.5):
    """Best time of one call, over batches of calls lasting about `seconds`."""
    calls = max(1, int(2e-3 / max(1e-7, _once(x))))
    best = float('inf')
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        start = time.perf_counter()
        for _ in range(calls):
            np.fft.fft(x)
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def _once(x):
    start = time.perf_counter()
    np.fft.fft(x)
    return time.perf_counter() - start


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    rng = np.random.default_rng(20240612)
    blocks = [rng.normal(0.0, 10.0, n).astype(np.float32) for n in SIZES]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'blocks.f32')
        np.concatenate(blocks).astype('<f4').tofile(path)
        before = [numpy_seconds(x) for x in blocks]
        out = subprocess.run([argv[1], '--benchmark_filter=^BM_FFT/', '--benchmark_format=json',
                              '--benchmark_min_time=0.2', '--benchmark_repetitions=5'],
                             env=dict(os.environ, CORVIDA_BENCH_FFT_BLOCKS=path),
                             check=True, capture_output=True, text=True).stdout
        after = [numpy_seconds(x) for x in blocks]
    reference = {n: min(b, a) for n, b, a in zip(SIZES, before, after)}
    ours = {}
    for bench in json.loads(out)['benchmarks']:
        if bench.get('run_type', 'iteration') != 'iteration':
            continue
        n = int(bench['name'].split('/')[1])
        seconds = bench['real_time'] / {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
        ours[n] = min(ours.get(n, float('inf')), seconds)
    for n, seconds in sorted(ours.items()):
        print(f'N {n:6d}  FFT::fft {seconds * 1e6:9.1f} us   numpy.fft.fft {reference[n] * 1e6:9.1f} us   '
              f'{seconds / reference[n]:5.2f} x numpy\'s time')


if __name__ == '__main__':
    main(sys.argv)
