#!/usr/bin/env python3
"""Checks the shape of the source tree, from its #include lines and CMake files:

- no include circle between units (a unit is a class's header with its sources:
  X.h, X.cpp and the XConcern.cpp files that include X.h);
- the widget-free folders include no widget, dialog, Svg or Qwt header, directly
  or through our own headers;
- the libraries that must not link Qwt, Svg or widgets do not, through the
  libraries they link;
- no folder holds more than 50 .cpp/.h files.

Usage: check_layout.py <source root> <Qt include dir>
Prints each fault and exits 1 when there is one.
"""
import os
import re
import sys

PRODUCT_ROOTS = ("common", "acquisition", "analysis", "tools")
MAX_FILES = 50

# Folders whose code runs without a screen, each with the files that may use
# widgets all the same (the temperature dock lives beside the device code).
WIDGET_FREE = {
    "acquisition/controls/encodings": set(),
    "acquisition/device": {"TemperatureWidget", "TemperatureWidgetController"},
    "acquisition/device/simulator": set(),
}
# Libraries and what they must not link, directly or through other libraries.
FORBIDDEN_LINKS = {
    "acquisition_controls_encodings": {"Qt5::Widgets", "Qt5::Svg", "Qwt::Qwt"},
    "acquisition_device": {"Qt5::Svg", "Qwt::Qwt"},
    "acquisition_device_simulator": {"Qt5::Svg", "Qwt::Qwt"},
}
# Qwt brings widgets and Svg with it.
IMPLIED_LINKS = {"Qwt::Qwt": {"Qt5::Widgets", "Qt5::Svg"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def source_files(root):
    for top in PRODUCT_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("tests", "data"))
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def includes(root, path):
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if m:
                found.append((m.group(1) == '"', m.group(2)))
    return found


def unit_of(path, own_includes, files):
    stem, ext = os.path.splitext(path)
    if ext == ".h" or stem + ".h" in files:
        return stem
    # A concern file of a split class (PlotTabZoom.cpp) belongs to the class whose
    # name starts its own and whose header it includes.
    owners = [os.path.splitext(name)[0] for quoted, name in own_includes if quoted and name in files]
    owners = [o for o in owners if os.path.dirname(o) == os.path.dirname(stem)
              and os.path.basename(stem).startswith(os.path.basename(o))]
    return max(owners, key=len) if owners else stem


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def widget_headers(qt_include):
    names = set()
    for module in ("QtWidgets", "QtSvg"):
        folder = os.path.join(qt_include, module)
        if os.path.isdir(folder):
            names.update(os.listdir(folder))
            names.update(module + "/" + n for n in os.listdir(folder))
    return names


def is_widget_header(name, widget_names):
    base = os.path.basename(name)
    return name in widget_names or base.lower().startswith("qwt") or name.startswith(("QtWidgets/", "QtSvg/"))


def library_links(root):
    """target -> the libraries its corvida_library() call links."""
    links = {}
    call = re.compile(r"corvida_library\(\s*(\w+)(.*?)\)\s*$", re.S | re.M)
    for top in PRODUCT_ROOTS + ("resources",):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" not in files:
                continue
            text = open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8").read()
            for m in call.finditer(text):
                words = re.sub(r"\$<TARGET_NAME_IF_EXISTS:(\w+)>", r"\1", m.group(2)).split()
                links[m.group(1)] = [w for w in words if w != "LIBS"]
    return links


def link_closure(target, links):
    seen, todo = set(), [target]
    while todo:
        for lib in links.get(todo.pop(), []):
            for name in {lib} | IMPLIED_LINKS.get(lib, set()):
                if name not in seen:
                    seen.add(name)
                    todo.append(name)
    return seen


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 64
    root, qt_include = sys.argv[1], sys.argv[2]
    files = set(source_files(root))
    included = {path: includes(root, path) for path in files}
    faults = []

    graph = {}
    units = {}
    for path in files:
        unit = unit_of(path, included[path], files)
        units[path] = unit
        graph.setdefault(unit, set())
    for path in files:
        for quoted, name in included[path]:
            if quoted and name in files and units[name] != units[path]:
                graph[units[path]].add(units[name])
    for component in circles(graph):
        faults.append("include circle between units: " + ", ".join(component))

    widget_names = widget_headers(qt_include)
    widget_cache = {}

    def widget_path(path):
        """The chain of includes from path to a widget header, or None."""
        if path in widget_cache:
            return widget_cache[path]
        widget_cache[path] = None
        for quoted, name in included[path]:
            if quoted and name in files:
                below = widget_path(name)
                if below:
                    widget_cache[path] = [name] + below
                    return widget_cache[path]
            elif is_widget_header(name, widget_names):
                widget_cache[path] = [name]
                return widget_cache[path]
        return None

    for path in sorted(files):
        folder = os.path.dirname(path)
        stem = os.path.splitext(os.path.basename(path))[0]
        if folder in WIDGET_FREE and stem not in WIDGET_FREE[folder]:
            chain = widget_path(path)
            if chain:
                faults.append("%s reaches a widget header: %s" % (path, " -> ".join(chain)))

    links = library_links(root)
    for target, forbidden in sorted(FORBIDDEN_LINKS.items()):
        if target not in links:
            faults.append("no library " + target + " to check")
            continue
        bad = sorted(link_closure(target, links) & forbidden)
        if bad:
            faults.append("%s links %s" % (target, ", ".join(bad)))

    counts = {}
    for path in files:
        counts[os.path.dirname(path)] = counts.get(os.path.dirname(path), 0) + 1
    for folder, n in sorted(counts.items()):
        if n > MAX_FILES:
            faults.append("%s holds %d .cpp/.h files (at most %d)" % (folder, n, MAX_FILES))

    for fault in faults:
        print(fault)
    if not faults:
        print("%d files, %d units: no fault" % (len(files), len(graph)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
