# Reference low-pass coefficients: for each "cut rate" pair on the command line,
# one line of b0..b5 a0..a5 from scipy's order-5 Butterworth design.
import sys
from scipy import signal

args = sys.argv[1:]
for cut, rate in zip(args[0::2], args[1::2]):
    b, a = signal.butter(5, float(cut) / (float(rate) / 2))
    print(" ".join("%.17g" % v for v in list(b) + list(a)))
