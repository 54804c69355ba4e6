"""Runs the stfio example of docs/files-and-lab-book.md on the ABF recording the acquisition
program's end-to-end test made, and checks that it gives every sample of each file.

Usage: docs_stfio_example.py <docs/files-and-lab-book.md> <recordings folder>

The example is the page's python block that calls stfio.read; its file name is replaced by each
of the recording's ABF files, and it must leave `current` and `voltage` holding as many samples
as the writer wrote. Exits with a non-zero status and a message when it does not.
"""
import glob
import os
import re
import sys

ExampleFile = "Data_CH001_000.abf"


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def example(page):
    with open(page, encoding="utf-8") as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    found = [b for b in blocks if "stfio.read(" in b]
    if len(found) != 1:
        fail(f"{page}: {len(found)} python blocks read with stfio, expected 1")
    if f'"{ExampleFile}"' not in found[0]:
        fail(f"{page}: the stfio example does not read \"{ExampleFile}\"")
    return found[0]


def main():
    code = example(sys.argv[1])
    with open(os.path.join(sys.argv[2], "recordings.txt"), encoding="utf-8") as f:
        entries = [line.split() for line in f if line.strip()]
    abf = [e for e in entries if e[0] == "abf"]
    if len(abf) != 1:
        fail(f"recordings listed: {entries}")
    header, written = " ".join(abf[0][1:-2]), int(abf[0][-1])
    files = sorted(glob.glob(header[: -len(".glv")] + "_CH*.abf"))
    if not files:
        fail(f"{header}: no ABF file")
    for path in files:
        names = {}
        exec(code.replace(f'"{ExampleFile}"', repr(path)), names)
        for channel in ("current", "voltage"):
            if channel not in names:
                fail(f"the example leaves no `{channel}`")
            if len(names[channel]) != written:
                fail(f"{path}: the example gives {len(names[channel])} {channel} samples, the writer wrote {written}")
        print(f"{path}: {written} samples of current and voltage")


if __name__ == "__main__":
    main()
