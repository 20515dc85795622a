#!/usr/bin/env python3
"""Checks that each layer's objects were built from the headers that layer may include.

    check_layer_headers.py NINJA BUILD_DIR

Reads the header dependencies Ninja recorded for every object (`ninja -t deps`), so it
sees what the compiler really opened, through any chain of includes. Exits 1 and names
each object and header that breaks a rule.
"""
import re
import subprocess
import sys

# Layer: the object folder of its targets, and what none of its objects may include.
# A layer's headers are reached through its include folder (layer-include/<layer>/<layer>,
# a link to src/<layer>) or, from its own sources, under src/.
def layers(names):
    return rf"/(src|layer-include/\w+)/({names})/"


QT = r"/qt6/"
LIBTORRENT = r"/libtorrent/"
CURL = r"/curl/"
RULES = {
    # common's HTTP client uses libcurl inside its own object; its headers name none of
    # it, which the window's rule (no libcurl) proves.
    "common": ("src/common/CMakeFiles/kestrin_common.dir/",
               [layers("env|report|engine|workflow|app|publish"), LIBTORRENT, QT]),
    "env": ("src/env/CMakeFiles/kestrin_env.dir/",
            [layers("report|engine|workflow|app|publish"), LIBTORRENT, CURL, QT]),
    "report": ("src/report/CMakeFiles/kestrin_report.dir/",
               [layers("env|engine|workflow|app|publish"), LIBTORRENT, CURL, QT]),
    "engine": ("src/engine/CMakeFiles/kestrin_engine.dir/", [layers("env|workflow|app|publish"), QT]),
    # The player's workflow: the engine through engine_api.h, no window.
    "workflow": ("src/workflow/CMakeFiles/kestrin_workflow.dir/",
                 [layers("app|publish"), LIBTORRENT, CURL, QT]),
    "app": ("src/app/CMakeFiles/", [LIBTORRENT, CURL, layers("publish")]),
    # The publisher's command: the engine's document code, nothing of the window or of
    # the player's machine, no Qt.
    "publish": ("src/publish/CMakeFiles/", [layers("env|report|workflow|app"), QT]),
}


def recorded_deps(ninja, build_dir):
    """Yields (object, [headers]) for every object Ninja holds dependencies of."""
    out = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], check=True,
                         capture_output=True, text=True).stdout
    target, headers = None, []
    for line in out.splitlines():
        if line and not line[0].isspace():
            if target:
                yield target, headers
            target, headers = line.split(":", 1)[0], []
        elif line.strip():
            headers.append(line.strip())
    if target:
        yield target, headers


def main():
    ninja, build_dir = sys.argv[1], sys.argv[2]
    seen = {layer: 0 for layer in RULES}
    broken = []
    for target, headers in recorded_deps(ninja, build_dir):
        for layer, (folder, forbidden) in RULES.items():
            if not target.startswith(folder) or "cmake_pch" in target:
                continue
            seen[layer] += 1
            for header in headers:
                if any(re.search(rule, header) for rule in forbidden):
                    broken.append(f"{layer}: {target} includes {header}")
    for layer, count in seen.items():
        if count == 0 and (layer != "app" or builds_app(build_dir)):
            broken.append(f"{layer}: no object of this layer has recorded dependencies")
    for line in broken:
        print(line)
    print(f"{sum(seen.values())} objects checked, {len(broken)} broken rules")
    return 1 if broken else 0


def builds_app(build_dir):
    with open(f"{build_dir}/CMakeCache.txt") as cache:
        return re.search(r"^KESTRIN_BUILD_APP:BOOL=ON", cache.read(), re.M) is not None


if __name__ == "__main__":
    sys.exit(main())
