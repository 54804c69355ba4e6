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
    """Bars over the visible range [low, high]: groups of g bins from the lowest
    (the last group cut at the highest bin); the counts of the bins whose value
    lies in the range summed, the bar covering what those bins count, from the
    first one's value - w/2 to the last one's value + w/2."""
    n = int(_round_away(np.float32(high - low) / w))
    g = n // 20000 + 1
    size = 2 * c + 1
    j = np.arange(size, dtype=np.int64) - c
    values = j * np.float64(w)
    half = np.float64(w) / 2
    inside = (values >= np.float64(low)) & (values <= np.float64(high))
    group = np.arange(size) // g
    groups = group[-1] + 1
    sums = np.bincount(group, weights=np.where(inside, counts, 0), minlength=groups)
    included = np.bincount(group, weights=inside.astype(np.float64), minlength=groups) > 0
    first = np.full(groups, np.inf)
    last = np.full(groups, -np.inf)
    np.minimum.at(first, group[inside], values[inside])
    np.maximum.at(last, group[inside], values[inside])
    if cumulative:
        totals = np.cumsum(np.where(included, sums, 0))
        keep = included & (totals != 0)
        heights = totals
    else:
        keep = included & (sums != 0)
        heights = sums
    return [(a - half, b + half, h) for a, b, h in zip(first[keep], last[keep], heights[keep])]


FAMILIES = {f.__name__: f for f in [histogram]}


# Event detection and spectra ------------------------------------------------

def _hash_noise(index, scale):
    """Noise that C++ computes bit for bit: ((i x 2654435761) mod 2^32 >> 8)
    / 2^24 - 0.5, times scale (a power of two), in [-scale/2, scale/2)."""
    h = ((np.asarray(index, dtype=np.uint64) * np.uint64(2654435761)) & np.uint64(0xFFFFFFFF)) >> np.uint64(8)
    return (h.astype(np.float64) / 16777216.0 - 0.5) * scale


def _segment_signal(segments, noise, lo, hi):
    """Samples lo..hi-1 of a train given as (start, length, level) segments
    over hash noise: float32(level + noise), in double until the one rounding."""
    base = np.zeros(hi - lo, dtype=np.float64)
    for start, length, level in segments:
        a, b = max(start, lo), min(start + length, hi)
        if a < b:
            base[a - lo:b - lo] = level
    return (base + _hash_noise(np.arange(lo, hi), noise)).astype(np.float32)


def _events_literal(values, first, second, negative):
    """The detector's state machine, one instant at a time: (start k, end k
    or None) per event, k counting instants from 1."""
    events, in_event = [], False
    for i, v in enumerate(values):
        k = i + 1
        if not in_event and (v < first if negative else v > first):
            in_event = True
            events.append([k, None])
        elif in_event and (v > second if negative else v < second):
            in_event = False
            events[-1][1] = k
    return [tuple(e) for e in events]


def _events_jumping(start_at, end_at):
    """The same state machine over the sorted instant indexes (0-based) that
    pass the start test and the end test: idle from p, the event starts at
    the first start index >= p and ends at the first end index after it."""
    events, p = [], 0
    while True:
        i = np.searchsorted(start_at, p)
        if i == start_at.size:
            return events
        s = int(start_at[i])
        j = np.searchsorted(end_at, s, side='right')
        if j == end_at.size:
            events.append((s + 1, None))
            return events
        e = int(end_at[j])
        events.append((s + 1, e + 1))
        p = e + 1


def _histogram_bins(values_ms, maximum_ms, width):
    """Non-zero bins (index, count) of Histogram(maximum, width) fed float32 values."""
    w = np.float32(width)
    span = np.float32(np.float64(np.float32(maximum_ms)) * 1.1)
    c = int(_round_away(span / w))
    q = np.asarray(values_ms, dtype=np.float32) / w
    k = _round_away(np.clip(q.astype(np.float64), -c, c)).astype(np.int64)
    counts = np.bincount(k + c, minlength=2 * c + 1)
    return [(int(b) - c, int(n)) for b in np.flatnonzero(counts) for n in [counts[b]]]


def _event_statistics(events, samples, s):
    """Count, averages, histograms and points of the detected events, with
    the detector's time base in double: times are instant counts over the
    rate, their differences taken on the counts. The average inter-event time
    divides by the inter-event times summed, discarded events included."""
    rate = s['rate']
    lo, hi = s['min_ms'] / 1000.0, s['max_ms'] / 1000.0
    count = starts = 0
    last_end = 0
    inter_sum = dwell_sum = avg_inter = avg_dwell = 0.0
    inter_ms, dwell_ms, points = [], [], []
    for start, end in events:
        count += 1
        starts += 1
        inter = (start - last_end) / rate
        inter_sum += inter
        avg_inter = inter_sum / starts
        inter_ms.append(np.float32(inter * 1000.0))
        if end is None:
            break
        last_end = end
        dwell = (end - start) / rate
        if lo <= dwell <= hi:
            dwell_sum += dwell
            dwell_ms.append(np.float32(dwell * 1000.0))
            avg_dwell = dwell_sum / count
            amplitude = 0.0
            for v in samples(start - 1, end - 1).tolist():
                amplitude += v
            points.append((amplitude / (end - start), dwell * 1000.0))
        else:
            count -= 1
    return {'count': count, 'avg_inter': avg_inter, 'avg_dwell': avg_dwell,
            'dwell': _histogram_bins(dwell_ms, s['max_ms'], s['dwell_bin']),
            'inter': _histogram_bins(inter_ms, s['max_ms'], s['inter_bin']), 'points': points}


def _write_events(path, s, r):
    with open(path, 'w') as f:
        f.write(' '.join(f'{key} {_float(s[key])}' for key in
                         ('rate', 'first', 'second', 'negative', 'dwell_bin', 'inter_bin', 'min_ms', 'max_ms')) + '\n')
        f.write(f'count {r["count"]}\navg_inter {_float(r["avg_inter"])}\navg_dwell {_float(r["avg_dwell"])}\n')
        for name in ('dwell', 'inter'):
            f.write(f'{name} {len(r[name])}\n' + ''.join(f'{b} {n}\n' for b, n in r[name]))
        f.write(f'points {len(r["points"])}\n' + ''.join(f'{_float(a)} {_float(d)}\n' for a, d in r['points']))


def _random_segments(rng, count, first_start, level, lengths, gaps, hysteresis_level):
    """Pulses of 2 to 40 instants at `level`, some with a dip to a level
    between the thresholds (which must not end them), and lone blips to that
    level between pulses (which must not start one)."""
    segments, p = [], first_start
    for _ in range(count):
        n = int(rng.integers(*lengths))
        if n >= 6 and rng.random() < 0.3:
            d = int(rng.integers(2, n - 2))
            segments += [(p, d, level), (p + d, 1, hysteresis_level), (p + d + 1, n - d - 1, level)]
        else:
            segments.append((p, n, level))
        gap = int(rng.integers(*gaps))
        if gap > 4 and rng.random() < 0.2:
            segments.append((p + n + gap // 2, 1, hysteresis_level))
        p += n + gap
    return segments, p


def event_detection(out):
    """The event detector over noisy pulse trains (pulses of 2 to 40 instants;
    the duration window discards some at both ends).

    Short trains (10 kHz positive, 200 kHz negative): Gaussian noise added to
    the pulses, stored as events_<name>.f32. The long train (200 kHz) starts
    its pulses after 2^26 instants; events_long_segments.txt describes it
    ("total <n> noise <scale>", then "start length level" lines) and both
    sides generate it with _hash_noise. events_<name>.txt: the settings line,
    the count, both averages (s), the non-zero dwell and inter-event bins
    ("dwell <n>" / "inter <n>" then "index count") and the points
    ("points <n>" then "amplitude dwell_ms")."""
    rng = np.random.default_rng(20240611)
    trains = [
        ('10k', dict(rate=10000.0, first=50.0, second=20.0, negative=0, dwell_bin=0.1, inter_bin=0.07,
                     min_ms=0.5, max_ms=3.0), 100.0, 35.0, (10, 36)),
        ('200k', dict(rate=200000.0, first=-50.0, second=-20.0, negative=1, dwell_bin=0.007, inter_bin=0.013,
                      min_ms=0.025, max_ms=0.15), -100.0, -35.0, (10, 36)),
    ]
    for name, s, level, dip, gaps in trains:
        segments, total = _random_segments(rng, 1500, 17, level, (2, 41), gaps, dip)
        x = (_segment_signal(segments, 0.0, 0, total + 25).astype(np.float64)
             + rng.normal(0.0, 5.0, total + 25)).astype(np.float32)
        x.astype('<f4').tofile(out / f'events_{name}.f32')
        first, second = np.float32(s['first']), np.float32(s['second'])
        literal = _events_literal(x.tolist(), first, second, s['negative'])
        start_at = np.flatnonzero(x < first if s['negative'] else x > first)
        end_at = np.flatnonzero(x > second if s['negative'] else x < second)
        assert literal == _events_jumping(start_at, end_at), name
        r = _event_statistics(literal, lambda a, b: x[a:b].astype(np.float64), s)
        assert 0 < r['count'] < len(literal) and r['dwell'], name
        _write_events(out / f'events_{name}.txt', s, r)

    # Late in the stream: a float time base steps 16 us at 2^26 instants.
    s = dict(rate=200000.0, first=60.0, second=25.0, negative=0, dwell_bin=0.005, inter_bin=0.005,
             min_ms=0.025, max_ms=0.15)
    noise = 8.0
    segments, total = _random_segments(rng, 2000, (1 << 26) + 12345, 100.0, (2, 41), (8, 200), 40.0)
    total += 50
    with open(out / 'events_long_segments.txt', 'w') as f:
        f.write(f'total {total} noise {_float(noise)}\n')
        f.write(''.join(f'{a} {n} {_float(v)}\n' for a, n, v in segments))
    first, second = np.float32(s['first']), np.float32(s['second'])
    starts, ends = [], []
    chunk = 1 << 22
    for lo in range(0, total, chunk):
        hi = min(lo + chunk, total)
        x = _segment_signal([g for g in segments if g[0] < hi and g[0] + g[1] > lo], noise, lo, hi)
        starts.append(lo + np.flatnonzero(x > first))
        ends.append(lo + np.flatnonzero(x < second))
    events = _events_jumping(np.concatenate(starts), np.concatenate(ends))
    assert events[0][0] > 1 << 26
    r = _event_statistics(events, lambda a, b: _segment_signal(segments, noise, a, b).astype(np.float64), s)
    _write_events(out / 'events_long.txt', s, r)


def fft(out):
    """Transforms and published spectra.

    fft_blocks.f32: one random float32 block for each N = 2, 4, ... 65536 in
    turn; fft_numpy.f64: numpy.fft.fft of each, complex as (re, im) pairs.
    For each spectrum case <N>_<rate>_<I>: fft_spectrum_<case>.f32 holds I
    blocks; fft_spectrum_<case>.f64 holds 2 sum|rfft|^2 / (rate N I), then
    scipy.signal.welch of the same samples (boxcar, nperseg N, no overlap, no
    detrend, density), N/2 + 1 values each."""
    from scipy import signal

    rng = np.random.default_rng(20240612)
    blocks, transforms = [], []
    for bits in range(1, 17):
        x = rng.normal(0.0, 10.0, 1 << bits).astype(np.float32)
        blocks.append(x)
        transforms.append(np.fft.fft(x.astype(np.float64)))
    np.concatenate(blocks).astype('<f4').tofile(out / 'fft_blocks.f32')
    np.concatenate(transforms).astype('<c16').view('<f8').tofile(out / 'fft_numpy.f64')

    for n, rate, integration in [(2, 10.0, 5), (1024, 200000.0, 3), (8192, 50000.0, 1), (65536, 1000.0, 2)]:
        t = np.arange(n * integration)
        x = (rng.normal(0.0, 3.0, t.size) + 20.0 * np.sin(2 * np.pi * t * 0.1234) + 4.0).astype(np.float32)
        power = np.zeros(n // 2 + 1)
        for block in x.reshape(integration, n).astype(np.float64):
            power += np.abs(np.fft.rfft(block)) ** 2
        formula = 2.0 * power / (rate * n * integration)
        _, welch = signal.welch(x.astype(np.float64), fs=rate, window='boxcar', nperseg=n, noverlap=0,
                                detrend=False, scaling='density')
        case = f'{n}_{rate:g}_{integration}'
        x.astype('<f4').tofile(out / f'fft_spectrum_{case}.f32')
        np.concatenate([formula, welch]).astype('<f8').tofile(out / f'fft_spectrum_{case}.f64')


FAMILIES.update({f.__name__: f for f in [event_detection, fft]})


def offline_spectrum(out):
    """A spectrum over part of a recording, as the analysis program computes it.

    offline_spectrum_samples.f32: the recorded channel, a sine plus noise.
    offline_spectrum.txt: "<rate> <first> <length> <blocks> <end>", then one
    line per frequency k = 0 .. length/2: "<k rate/length> <amplitude>", the
    amplitude the square root of the one-sided boxcar periodogram of samples
    [first, first + length x blocks) averaged over its whole blocks (Welch,
    no overlap, no detrending), doubled at 0 Hz and rate/2 as well. The range
    given, [first, end), holds a tail shorter than a block that is not read.
    """
    from scipy import signal

    rate, first, length, blocks = 20000.0, 1000, 4096, 5
    end = first + length * blocks + 1500
    rng = np.random.default_rng(20250107)
    t = np.arange(end + 2000) / rate
    x = (3.0 * rng.standard_normal(t.size) + 25.0 * np.sin(2 * np.pi * 1234.5 * t) + 7.0).astype(np.float32)
    x.astype('<f4').tofile(out / 'offline_spectrum_samples.f32')
    used = x[first:first + length * blocks].astype(np.float64)
    frequencies, density = signal.welch(used, fs=rate, window='boxcar', nperseg=length, noverlap=0,
                                        detrend=False, scaling='density', average='mean')
    density[0] *= 2
    density[-1] *= 2
    with open(out / 'offline_spectrum.txt', 'w') as f:
        f.write(f'{rate:g} {first} {length} {blocks} {end}\n')
        f.write(''.join(f'{_float(k)} {_float(a)}\n' for k, a in zip(frequencies, np.sqrt(density))))


FAMILIES.update({f.__name__: f for f in [offline_spectrum]})


# --- Noise windows, batch statistics and the I/V staircase -------------------

def noise_windows(out):
    """Mean and RMS over consecutive windows of 1024 instants of noisy data.

    Data: 12,800 instants of 4 current channels and the applied voltage,
    float32 Gaussian (channel means 5, -20, 0.3, 150 and sds 2, 0.5, 0.05, 10;
    voltage 20 mV, sd 0.2). The last 512 instants close no window.
    Files: noise_stream.f32 (per instant the 4 currents, then the voltage, raw
    little-endian float32); noise_windows.txt, one line per window and entry
    (0-3 the currents, 4 the voltage): "<window> <entry> <mean> <rms>
    <numpy mean> <numpy std>", the first pair the running sums in float64 in
    stream order (mean S/n, rms sqrt((Q - S mean)/n), 0 when negative), the
    second numpy's mean and std(ddof=0).
    """
    rng = np.random.default_rng(20240611)
    window, windows = 1024, 12
    n = window * windows + 512
    means = np.array([5.0, -20.0, 0.3, 150.0, 20.0])
    sds = np.array([2.0, 0.5, 0.05, 10.0, 0.2])
    data = (means + sds * rng.standard_normal((n, 5))).astype(np.float32)
    data.astype('<f4').tofile(out / 'noise_stream.f32')
    with open(out / 'noise_windows.txt', 'w') as f:
        for w in range(windows):
            block = data[w * window:(w + 1) * window].astype(np.float64)
            for entry in range(5):
                x = block[:, entry]
                s = q = 0.0
                for value in x.tolist():  # one addition after the other
                    s += value
                    q += value * value
                mean = s / window
                variance = max((q - s * mean) / window, 0.0)
                f.write(f'{w} {entry} {_float(mean)} {_float(np.sqrt(variance))} '
                        f'{_float(x.mean())} {_float(x.std(ddof=0))}\n')


def iv_staircase(out):
    """Ring means and line fits of the I/V analysis over a shuffled staircase.

    Stream: two sweeps, each a shuffled staircase of 10 mV steps from -90 to
    +90 mV, plateaus of 600 to 9000 instants; current I = G V + I0 plus
    Gaussian noise (sd 3), G and I0 drawn here, both non-zero. Files:
    iv_stream.f32 (per instant the voltage, then the current, raw
    little-endian float32); iv_expected.txt: "G <G> <I0>" (the drawn values),
    "roi 30 90", one line "ring <V> <count> <mean>" per voltage whose ring
    holds samples (numpy's mean of its last 4096 region-of-interest samples),
    then "fit <low> <high> <slope> <intercept>" from numpy.polyfit over the
    ring means between the bounds.
    """
    rng = np.random.default_rng(20240612)
    g = rng.uniform(0.2, 2.0) * rng.choice([-1.0, 1.0])
    i0 = rng.uniform(5.0, 50.0) * rng.choice([-1.0, 1.0])
    steps = np.arange(-90, 91, 10, dtype=np.float64)
    order = np.concatenate([rng.permutation(steps), rng.permutation(steps)])
    lengths = rng.integers(600, 9001, order.size)
    vc = np.repeat(order, lengths).astype(np.float32)
    current = (g * vc.astype(np.float64) + i0 + 3.0 * rng.standard_normal(vc.size)).astype(np.float32)
    np.stack([vc, current], axis=1).astype('<f4').tofile(out / 'iv_stream.f32')

    # Plateaus close at a voltage change or at 4096 pending samples; each
    # closed one gives its region of interest [floor(a n), ceil(b n)).
    start, end, chunk = 30 / 100, 90 / 100, 4096
    taken = {}
    volts = np.round(vc.astype(np.float64))
    change = np.flatnonzero(np.diff(volts)) + 1
    bounds = np.concatenate([[0], change, [volts.size]])
    if volts[0] != 0.0:
        taken.setdefault(0.0, [])  # the empty plateau at the start
    last_run = len(bounds) - 2
    for r in range(len(bounds) - 1):
        lo, hi = bounds[r], bounds[r + 1]
        v = float(volts[lo])
        pieces = [current[k:min(k + chunk, hi)] for k in range(lo, hi, chunk)]
        if r == last_run:
            pieces = pieces[:-1]  # still being collected when the stream ends
        for piece in pieces:
            n = piece.size
            first, stop = int(np.floor(start * n)), int(np.ceil(end * n))
            taken.setdefault(v, []).extend(piece[first:stop].astype(np.float64).tolist())
    with open(out / 'iv_expected.txt', 'w') as f:
        f.write(f'G {_float(g)} {_float(i0)}\nroi 30 90\n')
        means = {}
        for v in sorted(taken):
            ring = np.array(taken[v][-4096:])
            if ring.size:
                means[v] = ring.mean()
                f.write(f'ring {_float(v)} {ring.size} {_float(means[v])}\n')
        for low, high in [(-90.0, 90.0), (-40.0, 60.0)]:
            vs = np.array([v for v in means if low <= v <= high])
            slope, intercept = np.polyfit(vs, np.array([means[v] for v in vs]), 1)
            f.write(f'fit {_float(low)} {_float(high)} {_float(slope)} {_float(intercept)}\n')


FAMILIES.update({f.__name__: f for f in [noise_windows, iv_staircase]})


# --- RC estimation: seal-test and triangular trains --------------------------

_RC_R_SCALE = {'pA': 1.0, 'nA': 0.001, 'uA': 1.0000000000000002e-06}
_RC_C_SCALE = {'pA': 1000.0000000000001, 'nA': 1e6, 'uA': 1e9}
# Per unit: seal-test amplitude (mV) and the two channels' resistances (GOhm);
# triangle capacitances (pF) of the two channels.
_RC_SEAL = {'pA': (100.0, (10.0, 2.5)), 'nA': (50.0, (0.05, 0.02)), 'uA': (20.0, (1e-4, 5e-5))}
_RC_TRIANGLE = {'pA': (10.0, 22.0), 'nA': (100.0, 180.0), 'uA': (1000.0, 2500.0)}
_RC_PER_PA = {'pA': 1.0, 'nA': 1e-3, 'uA': 1e-6}


def _rc_margin(rate):
    return int(_round_away(rate * 0.0002)) + 1


def _rc_calc_r(vc, cur, amplitude, margin, discard, unit):
    """The test-pulse evaluation, step by step as the analysis makes it."""
    a = float(np.float32(amplitude))
    volts = vc.astype(np.float64)
    channels = cur.shape[1]
    total, count = [0.0] * channels, [0] * channels
    b, phase, nh, nl, h0 = 0.0, 'start', 0, 0, 0

    def evaluate():
        usable = nh - margin
        product = discard * usable
        skipped = abs(product) // 100 * (1 if product >= 0 else -1)
        length = usable - skipped
        if length <= 0:
            return
        for c in range(channels):
            high = cur[h0 + skipped:h0 + skipped + length, c].astype(np.float64)
            low = cur[h0 + nh + skipped:h0 + nh + skipped + length, c].astype(np.float64)
            di = high.mean() - low.mean()
            if (di - (high.std() + low.std())) * a > 0:
                total[c] += 2 * a / di
                count[c] += 1

    for k, v in enumerate(volts.tolist()):
        if phase == 'start':
            b, phase = v, 'base'
        elif phase == 'base':
            if v == b:
                pass
            elif v - b == a:
                nh, h0, phase = 1, k, 'high'
            else:
                phase = 'start'
        elif phase == 'high':
            if v == b + a:
                nh += 1
            elif v == b - a:
                nl, phase = 1, 'low'
            elif v == b + 2 * a:
                b, nh, h0 = b + a, 0, k + 1
            else:
                phase = 'start'
        elif phase == 'low':
            if v == b - a:
                nl += 1
                if nl >= nh - margin:
                    phase = 'done'
            else:
                phase = 'start'
        elif v != b - a:
            evaluate()
            b, phase = v, 'base'
    return [total[c] / count[c] * _RC_R_SCALE[unit] if count[c] else -1.0 for c in range(channels)]


def _rc_calc_c(vc, cur, rate, margin, unit):
    """The triangular-wave evaluation: float32 window sums in stream order."""
    channels = cur.shape[1]
    total, cycles = [0.0] * channels, 0
    q, nf, nr, falling = 0, 0, 0, True
    u = v_low = v_high = np.float32(0)

    def evaluate():
        nonlocal cycles
        length = min(nf, nr) - 2 * margin
        if length <= 0:
            return
        span = np.float32(v_high - v_low)
        for c in range(channels):
            s_f = np.cumsum(cur[q + margin:q + margin + length, c], dtype=np.float32)[-1]
            s_r = np.cumsum(cur[q + nf + margin:q + nf + margin + length, c], dtype=np.float32)[-1]
            m_f = np.float32(s_f / np.float32(length))
            m_r = np.float32(s_r / np.float32(length))
            swing = np.float32((m_r - m_f) * np.float32(nf + nr))
            total[c] += float(swing) / (rate * float(span) * 4)
        cycles += 1

    for k in range(vc.size):
        v = vc[k]
        if falling:
            if v <= u:
                nf += 1
            elif k != q:
                nr, v_low, falling = 1, u, False
        elif v >= u:
            nr += 1
        else:
            v_high = u
            if abs(nr - nf) < margin:
                evaluate()
            q, nf = k, 1
            nr, falling = 0, True
        u = v
    if cycles == 0:
        return None
    return [t / cycles * _RC_C_SCALE[unit] for t in total]


def rc_estimation(out):
    """RC estimation over noisy seal-test and triangular trains.

    Cases: seal test and triangle, units pA, nA, uA, at 10 and 200 kHz; 0.5 s
    each, starting at a random phase. Two current channels. Seal test: base 0,
    +A then -A for 20 ms each, period 100 ms; currents V/R (the resistances of
    _RC_SEAL) with an edge transient and Gaussian noise (2 % of the step).
    Triangle: +-50 mV, period 20 ms, voltage in steps of 1/64 mV; currents
    C dV/dt (the capacitances of _RC_TRIANGLE) plus V / 1 GOhm and noise.
    Files: rc_<kind>_<unit>_<rate>.f32 (per instant the voltage, then the two
    currents, little-endian float32) and rc_expected.txt, one line per case and
    channel "<kind> <unit> <rate> <channel> <value>": the resistance in GOhm
    (discard 30 %) or the capacitance in pF, as the evaluation transcribed
    here gives it.
    """
    rng = np.random.default_rng(20240620)
    with open(out / 'rc_expected.txt', 'w') as f:
        for rate in (10000.0, 200000.0):
            n = int(0.5 * rate)
            t = (np.arange(n) + rng.integers(0, int(0.1 * rate))) / rate
            margin = _rc_margin(rate)
            for unit in ('pA', 'nA', 'uA'):
                per_pa = _RC_PER_PA[unit]
                # Seal test.
                amplitude, resistances = _RC_SEAL[unit]
                phase = np.mod(t, 0.1)
                volts = np.where(phase < 0.06, 0.0, np.where(phase < 0.08, amplitude, -amplitude))
                vc = volts.astype(np.float32)
                edge = np.exp(-np.mod(phase - 0.06, 0.02) / 0.0005)
                cur = np.empty((n, 2), dtype=np.float32)
                for c, r in enumerate(resistances):
                    step = amplitude / r * per_pa  # pA -> unit
                    cur[:, c] = volts / r * per_pa + 3 * step * edge * np.sign(volts) \
                        + 0.02 * step * rng.standard_normal(n)
                name = f'seal_{unit}_{int(rate)}'
                np.column_stack([vc, cur]).astype('<f4').tofile(out / f'rc_{name}.f32')
                for c, value in enumerate(_rc_calc_r(vc, cur, amplitude, margin, 30, unit)):
                    f.write(f'seal {unit} {int(rate)} {c} {_float(value)}\n')
                # Triangle.
                phase = np.mod(t, 0.02) / 0.02
                shape = np.where(phase < 0.5, 4 * phase - 1, 3 - 4 * phase)  # rising first
                vc = (np.round(50.0 * shape * 64) / 64).astype(np.float32)
                slope = np.where(phase < 0.5, 1.0, -1.0) * 100.0 / 0.01  # mV/s
                cur = np.empty((n, 2), dtype=np.float32)
                for c, cap in enumerate(_RC_TRIANGLE[unit]):
                    amps = cap * 1e-12 * slope * 1e-3 * 1e12 * per_pa
                    cur[:, c] = amps + vc / 1.0 * 1e-3 * per_pa + 0.02 * abs(amps[0]) * rng.standard_normal(n)
                name = f'triangle_{unit}_{int(rate)}'
                np.column_stack([vc, cur]).astype('<f4').tofile(out / f'rc_{name}.f32')
                for c, value in enumerate(_rc_calc_c(vc, cur, rate, margin, unit)):
                    f.write(f'triangle {unit} {int(rate)} {c} {_float(value)}\n')


FAMILIES.update({f.__name__: f for f in [rc_estimation]})


# --- FIR low-pass of the raw export ----------------------------------------------

def _fir_taps(cut, rate):
    """The export filter's rule: a Hamming-windowed sinc of 251 taps summing to 1,
    or a pass-through at and above half the rate."""
    taps = np.zeros(251)
    if cut < 0 or cut >= rate / 2:
        taps[0] = 1.0
        return taps
    m = np.arange(251) - 125
    f = cut / rate
    s = np.where(m == 0, 2 * f, np.sin(2 * np.pi * f * m) / (np.pi * np.where(m == 0, 1, m)))
    h = s * np.hamming(251)
    return h / h.sum()


def fir(out):
    """Filtered export channels: fir_input.f32 holds 5000 float32 samples
    (Gaussian, sd 50, on a slow sine); fir_<k>.f32 the float32 output of
    scipy.signal.lfilter with the rule's taps from zero history, for case k of
    fir_cases.txt ("<cut> <rate>" per line)."""
    from scipy import signal

    rng = np.random.default_rng(20240705)
    t = np.arange(5000)
    x = (rng.normal(0.0, 50.0, t.size) + 300.0 * np.sin(2 * np.pi * t / 700.0)).astype(np.float32)
    x.astype('<f4').tofile(out / 'fir_input.f32')
    cases = [(500, 9765.625), (1000, 50000), (10000, 100000), (5000, 4882.8125)]
    with open(out / 'fir_cases.txt', 'w') as f:
        for k, (cut, rate) in enumerate(cases):
            f.write(f'{cut:g} {_float(rate)}\n')
            y = signal.lfilter(_fir_taps(cut, rate), [1.0], x.astype(np.float64))
            y.astype('<f4').tofile(out / f'fir_{k}.f32')


FAMILIES.update({f.__name__: f for f in [fir]})


def fir_design(out):
    """The export filter made for a recording's own rate: scipy.signal.firwin
    (251 taps, Hamming window, unit gain at 0 Hz) for each "<cut> <rate>" line
    of fir_design_cases.txt, rates between the prepared ones and two prepared
    ones; fir_design_taps.f64 holds the taps of every case in turn
    (little-endian float64)."""
    from scipy import signal

    cases = [(500, 25000), (1000, 25000), (2000, 25000), (5000, 25000), (10000, 25000), (2000, 20000),
             (5000, 60000), (500, 3000), (1000, 44100), (10000, 1000000), (500, 9765.625), (10000, 800000)]
    taps = []
    with open(out / 'fir_design_cases.txt', 'w') as f:
        for cut, rate in cases:
            f.write(f'{cut:g} {_float(rate)}\n')
            taps.append(signal.firwin(251, cut, window='hamming', fs=rate))
    np.concatenate(taps).astype('<f8').tofile(out / 'fir_design_taps.f64')


FAMILIES.update({f.__name__: f for f in [fir_design]})


def fir_copy(out):
    """A filtered copy end to end: fir_copy_input.f32 holds 3 channels x 20000
    float32 currents (channel after channel; Gaussian, sd 40, on two sines) of
    a 20 kHz recording; fir_copy_output.f32 the float32 result of
    scipy.signal.lfilter with firwin's 2 kHz Hamming low-pass of 251 taps at
    the recording's own rate, from zero history."""
    from scipy import signal

    rng = np.random.default_rng(20241213)
    t = np.arange(20000)
    x = np.stack([rng.normal(0.0, 40.0, t.size) + 200.0 * np.sin(2 * np.pi * t / (150.0 + 90 * c))
                  + 500.0 * np.sin(2 * np.pi * t / 7.0) for c in range(3)]).astype(np.float32)
    x.astype('<f4').tofile(out / 'fir_copy_input.f32')
    b = signal.firwin(251, 2000, window='hamming', fs=20000.0)
    y = signal.lfilter(b, 1, x.astype(np.float64), axis=1)
    y.astype('<f4').tofile(out / 'fir_copy_output.f32')


FAMILIES.update({f.__name__: f for f in [fir_copy]})


# --- Curve fits --------------------------------------------------------------

FIT_SCALE = 2.5059928172283334  # the models' Gaussian scale, kept as the fits have always used it


def _gauss_model(x, *c):
    """C plus one peak A / (sigma k) exp(-((x - mu) / sigma)^2 / 2) per (A, mu, sigma) triple."""
    y = np.full_like(x, c[-1], dtype=np.float64)
    for a, mu, sigma in zip(c[0:-1:3], c[1:-1:3], c[2:-1:3]):
        y += a / (sigma * FIT_SCALE) * np.exp(-0.5 * ((x - mu) / sigma) ** 2)
    return y


def _local_maxima(y):
    """Indexes higher than both neighbours on each side (positions clamped to
    the ends), highest first, earlier first on a tie."""
    n = len(y)
    found = [j for j in range(n)
             if all(y[j] > y[min(max(j + d, 0), n - 1)] for d in (-2, -1, 1, 2))]
    return sorted(found, key=lambda j: -y[j])  # sorted() is stable


def _write_points(path, x, y):
    with open(path, 'w') as f:
        for a, b in zip(x, y):
            f.write(f'{_float(a)} {_float(b)}\n')


def fits(out):
    """Curve fits against scipy and numpy.

    fits_gauss_points.txt: "x y" lines, x = 0.5 k + 0.25 (k = -60..60), two
    peaks (A 30000, mu -10, sigma 3) and (20000, 12, 4) over a baseline of 5,
    noise within +-10. fits_gauss_scipy.txt: curve_fit (method 'lm') of the
    same model from a rough start (the two highest local maxima as
    (y, x, population sd of x / 5), C 0), then sigma > 0 with A's sign
    following it, peaks sorted by mu: "A mu sigma" per peak, then "C".
    fits_line_points.txt / fits_line_numpy.txt: a line crossing zero and
    numpy.polyfit of its y > 0 points, "m q". fits_exp_points.txt /
    fits_exp_numpy.txt: a noisy exponential and polyfit of ln y, "A B"."""
    from scipy.optimize import curve_fit

    rng = np.random.default_rng(20261213)
    x = 0.5 * np.arange(-60, 61) + 0.25
    noise = rng.uniform(-10.0, 10.0, x.size)
    y = _gauss_model(x, 30000.0, -10.0, 3.0, 20000.0, 12.0, 4.0, 5.0) + noise
    _write_points(out / 'fits_gauss_points.txt', x, y)
    p0 = []
    for j in _local_maxima(y)[:2]:
        p0 += [y[j], x[j], np.std(x) / 5.0]
    p0.append(0.0)
    c, _ = curve_fit(_gauss_model, x, y, p0=p0, method='lm')
    peaks = []
    for a, mu, sigma in zip(c[0:-1:3], c[1:-1:3], c[2:-1:3]):
        peaks.append((mu, a * np.sign(sigma), abs(sigma)))
    with open(out / 'fits_gauss_scipy.txt', 'w') as f:
        for mu, a, sigma in sorted(peaks):
            f.write(f'{_float(a)} {_float(mu)} {_float(sigma)}\n')
        f.write(f'{_float(c[-1])}\n')

    line = 3.5 * x + 20.0 + noise
    _write_points(out / 'fits_line_points.txt', x, line)
    keep = line > 0
    m, q = np.polyfit(x[keep], line[keep], 1)
    (out / 'fits_line_numpy.txt').write_text(f'{_float(m)} {_float(q)}\n')

    growth = 2.0 * np.exp(0.05 * x) * (1.0 + 0.005 * noise)
    _write_points(out / 'fits_exp_points.txt', x, growth)
    b, log_a = np.polyfit(x, np.log(growth), 1)
    (out / 'fits_exp_numpy.txt').write_text(f'{_float(np.exp(log_a))} {_float(b)}\n')


FAMILIES.update({f.__name__: f for f in [fits]})


def _write_fit(path, c, points_x, points_y):
    """curve_fit's peaks ("A mu sigma", sigma > 0 with A's sign following it,
    sorted by mu), then C, then the residual sum of squares."""
    peaks = sorted((mu, a * np.sign(sigma), abs(sigma)) for a, mu, sigma in zip(c[0:-1:3], c[1:-1:3], c[2:-1:3]))
    rss = float(np.sum((points_y - _gauss_model(points_x, *c)) ** 2))
    with open(path, 'w') as f:
        for mu, a, sigma in peaks:
            f.write(f'{_float(a)} {_float(mu)} {_float(sigma)}\n')
        f.write(f'{_float(c[-1])}\n{_float(rss)}\n')


def gaussian_histograms(out):
    """Gaussian fits of histograms' points, from the true peaks.

    Points "x y" (x the bins' values, y their counts) in
    fits_<name>_points.txt; curve_fit (method 'lm') of the same model started
    from the true peaks (C 0) in fits_<name>_scipy.txt, as _write_fit writes it.
    clean: two peaks (A 30000, mu -10.2, sigma 3) and (20000, 12.6, 4) in whole
    counts, bins of 0.5 over a histogram of maximum 50 (x = -55 .. 55);
    noisy: the same with Poisson noise on every bin;
    narrow: bins of 2 over a maximum of 200 (x = -220 .. 220), all empty but
    100, 102 and 104 holding 1812, 16089 and 7817 samples whose mean is 102.49
    and standard deviation 1.01."""
    from scipy.optimize import curve_fit

    rng = np.random.default_rng(20261214)
    x = 0.5 * np.arange(-110, 111)
    truth = [30000.0, -10.2, 3.0, 20000.0, 12.6, 4.0]
    expected = _gauss_model(x, *truth, 0.0)
    narrow_x = 2.0 * np.arange(-110, 111)
    narrow_y = np.zeros_like(narrow_x)
    narrow_y[np.searchsorted(narrow_x, [100.0, 102.0, 104.0])] = [1812, 16089, 7817]
    sets = {
        'clean': (x, np.rint(expected), truth),
        'noisy': (x, rng.poisson(expected).astype(np.float64), truth),
        'narrow': (narrow_x, narrow_y, [narrow_y.sum() * 2.0, 102.49, 1.01]),
    }
    for name, (px, py, start) in sets.items():
        _write_points(out / f'fits_{name}_points.txt', px, py)
        c, _ = curve_fit(_gauss_model, px, py, p0=start + [0.0], method='lm')
        _write_fit(out / f'fits_{name}_scipy.txt', c, px, py)


FAMILIES.update({f.__name__: f for f in [gaussian_histograms]})


def main(argv):
    if len(argv) < 2:
        sys.exit(f'usage: {argv[0]} <out folder> [family ...]')
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name in argv[2:] or FAMILIES:
        FAMILIES[name](out)


if __name__ == '__main__':
    main(sys.argv)
