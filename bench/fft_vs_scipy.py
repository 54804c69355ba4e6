#!/usr/bin/python3
"""The spectrum transform beside scipy.fft.fft and numpy.fft.fft, on the same blocks, in one run.

usage: fft_vs_scipy.py <benchmarks executable> [rounds]

Draws one float32 block each of N = 1024, 8192 and 65536 (Gaussian, sd 10),
runs the BM_FFT benchmarks on them (each call widens the block to complex
doubles and transforms it) and times the references on the same blocks:
scipy.fft.fft of the block as float64 (the precision of ours), scipy.fft.fft
of the float32 block as it is (scipy then works in single precision) and
numpy.fft.fft. The script runs itself under allocator settings that keep freed
memory for the next call: each reference call allocates its result (1 MB at
65536 points), and mapping fresh pages for it would otherwise cost more than
the transform on a machine where page faults are slow. The references are
timed before and after each of `rounds` benchmark runs (default 3), and every
figure is the best of all its timings, so that other load on the machine
weighs on no side more than on another.
Prints each figure, the ratios and the load average.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.fft

SIZES = (1024, 8192, 65536)
TUNABLES = 'glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432'
# Name, function, and the input it is timed on (made outside the timing).
REFERENCES = (
    ('scipy.fft.fft f64', scipy.fft.fft, lambda x: x.astype(np.float64)),
    ('scipy.fft.fft f32', scipy.fft.fft, lambda x: x),
    ('numpy.fft.fft', np.fft.fft, lambda x: x),
)


def best_seconds(function, x, seconds=0.3):
    """Best time of one call, over batches of calls lasting about 2 ms each."""
    function(x)
    start = time.perf_counter()
    function(x)
    calls = max(1, int(2e-3 / max(1e-7, time.perf_counter() - start)))
    best = float('inf')
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        start = time.perf_counter()
        for _ in range(calls):
            function(x)
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def time_references(blocks, best):
    for name, function, prepare in REFERENCES:
        for n, x in zip(SIZES, blocks):
            key = (name, n)
            best[key] = min(best.get(key, float('inf')), best_seconds(function, prepare(x)))


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    if os.environ.get('GLIBC_TUNABLES') != TUNABLES:
        os.execve(sys.executable, [sys.executable] + argv, dict(os.environ, GLIBC_TUNABLES=TUNABLES))
    rounds = int(argv[2]) if len(argv) == 3 else 3
    rng = np.random.default_rng(20240612)
    blocks = [rng.normal(0.0, 10.0, n).astype(np.float32) for n in SIZES]
    best = {}
    ours = {}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'blocks.f32')
        np.concatenate(blocks).astype('<f4').tofile(path)
        time_references(blocks, best)
        for _ in range(rounds):
            out = subprocess.run([argv[1], '--benchmark_filter=^BM_FFT/', '--benchmark_format=json',
                                  '--benchmark_min_time=0.2', '--benchmark_repetitions=5'],
                                 env=dict(os.environ, CORVIDA_BENCH_FFT_BLOCKS=path),
                                 check=True, capture_output=True, text=True).stdout
            for bench in json.loads(out)['benchmarks']:
                if bench.get('run_type', 'iteration') != 'iteration':
                    continue
                n = int(bench['name'].split('/')[1])
                unit = {'ms': 1e3, 'us': 1e6, 'ns': 1e9, 's': 1.0}[bench['time_unit']]
                ours[n] = min(ours.get(n, float('inf')), bench['real_time'] / unit)
            time_references(blocks, best)
    for n in SIZES:
        line = f'N {n:6d}  FFT::fft {ours[n] * 1e6:8.1f} us'
        for name, _, _ in REFERENCES:
            reference = best[(name, n)]
            line += f'   {name} {reference * 1e6:8.1f} us ({ours[n] / reference:4.2f} x)'
        print(line)
    print('load average', ' '.join(f'{v:.2f}' for v in os.getloadavg()))


if __name__ == '__main__':
    main(sys.argv)
