#!/usr/bin/python3
"""Reference results for the C++ tests, computed independently with numpy/scipy.

Run as the "references" CTest fixture:  make_references.py <out folder> [family ...]
One function per family of references; each writes its files into the folder.
Debian's /usr/bin/python3 runs it (numpy and scipy come from scripts/deps.sh).
"""
import pathlib
import sys

import numpy as np


def _float(value):
    """Shortest text that reads back as the same double."""
    return repr(float(value))


def _round_away(q):
    """Nearest integer, halves away from zero (np.rint rounds halves to even)."""
    q = np.asarray(q, dtype=np.float64)
    nearest = np.rint(q)
    halves = np.abs(q - np.trunc(q)) == 0.5
    return np.where(halves, np.trunc(q) + np.sign(q), nearest)


def histogram(out):
    """Counts, incremental mode and bars of fixed-width histograms.

    Samples: 100,000 float32 Gaussian values (mean 5, sd 35), a few replaced by
    exact halves of the bin width so that the rounding rule matters.
    Files: histogram_samples.f32 (raw little-endian float32);
    histogram_<max>_<w>_counts.txt ("c mode", then one count per bin, lowest
    first); histogram_<max>_<w>_bars.txt (blocks "range <from> <to> <kind> <n>"
    followed by n lines "<start> <end> <value>").
    """
    rng = np.random.default_rng(20240521)
    x = rng.normal(5.0, 35.0, 100_000).astype(np.float32)
    ties = np.arange(0, x.size, 997)
    x[ties] = ((ties % 41) - 20) * 0.5 + 0.25
    x.astype('<f4').tofile(out / 'histogram_samples.f32')

    ranges = [(-1.0, 1.0), (-12.3, 47.9), (-1999.97, 100.03)]
    for maximum, width in [(200, 0.5), (200, 0.1), (2, 0.5), (2, 0.1)]:
        w = np.float32(width)
        span = np.float32(np.float64(np.float32(maximum)) * 1.1)
        c = int(_round_away(span / w))
        q = x / w  # single-precision quotient, as the counting divides
        k = _round_away(np.clip(q.astype(np.float64), -c, c)).astype(np.int64)
        if maximum == 200 and width == 0.5:
            assert np.any(np.rint(q) != _round_away(q)), 'no halves among the samples'
        positions = k + c
        counts = np.bincount(positions, minlength=2 * c + 1)

        # The mode moves only to a bin whose count exceeds the mode's: the
        # bin that first reached the highest count.
        top = counts.max()
        tied = np.flatnonzero(counts == top)
        reached = [np.flatnonzero(positions == b)[top - 1] for b in tied]
        mode = int(tied[int(np.argmin(reached))])

        name = f'histogram_{maximum:g}_{width:g}'
        with open(out / f'{name}_counts.txt', 'w') as f:
            f.write(f'{c} {mode}\n')
            f.write(''.join(f'{n}\n' for n in counts))

        with open(out / f'{name}_bars.txt', 'w') as f:
            for low, high in [(-maximum, maximum)] + ranges:
                low, high = np.float32(low), np.float32(high)
                for kind in ('conventional', 'cumulative'):
                    bars = _bars(counts, c, w, low, high, kind == 'cumulative')
                    f.write(f'range {_float(low)} {_float(high)} {kind} {len(bars)}\n')
                    f.write(''.join(' '.join(_float(v) for v in bar) + '\n' for bar in bars))


def _bars(counts, c, w, low, high, cumulative):
    """Bars over the visible range [low, high]: groups of g bins (a group keeps
    all g indexes, also past the highest bin), counts and values of the bins
    whose value lies in the range summed, the bar starting at the value sum
    over g and one bin wide."""
    n = int(_round_away(np.float32(high - low) / w))
    g = n // 20000 + 1
    groups = -(-(2 * c + 1) // g)
    j = np.arange(groups * g, dtype=np.int64) - c
    padded = np.zeros(groups * g, dtype=np.float64)
    padded[:counts.size] = counts
    values = j * np.float64(w)
    inside = (values >= np.float64(low)) & (values <= np.float64(high))
    group = np.arange(groups * g) // g
    sums = np.bincount(group, weights=np.where(inside, padded, 0.0), minlength=groups)
    starts = np.bincount(group, weights=np.where(inside, values, 0.0), minlength=groups) / g
    included = np.bincount(group, weights=inside.astype(np.float64), minlength=groups) > 0
    if cumulative:
        totals = np.cumsum(sums)
        keep = included & (totals != 0)
        heights = totals
    else:
        keep = sums != 0
        heights = sums
    return [(s, s + np.float64(w), h) for s, h in zip(starts[keep], heights[keep])]


FAMILIES = {f.__name__: f for f in [histogram]}


def main(argv):
    if len(argv) < 2:
        sys.exit(f'usage: {argv[0]} <out folder> [family ...]')
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in argv[2:] or FAMILIES:
        FAMILIES[name](out)


if __name__ == '__main__':
    main(sys.argv)
