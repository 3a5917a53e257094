#!/usr/bin/env python3
"""Checks the layering and size rules of CODESTYLE.md over src/.

Fails, naming each offender, when a folder includes a folder above it, when two folders include
each other, when the Qt-free core includes a Qt header, or when a source file with its header is
over 1,000 lines. Call: check_layers.py [<source root>] (default: the repository's src/);
check_layers.py --self-test runs the check on a made-up tree with one offence of each kind.
"""
import os
import re
import sys

# Lowest first; folders on one line are peers. Keep in step with CODESTYLE.md ("Layers and includes").
LAYERS = [
    ["base"],
    ["platform"],
    ["model"],
    ["richtext", "files"],
    ["paperbank"],
    ["records", "appcore", "theme"],
    ["link"],
    ["views"],
    ["session", "interpretation", "tools"],
    ["startup", "launcher"],
    ["fixtures"],  # sample and test data: linked only by qxtool, tests and benchmarks
]
# A subfolder that sits higher than the rest of its folder.
SUBFOLDER_LAYER = {"interpretation/view": "session"}
# Inside src/startup: the composition root (the run object and the program body it runs) is above
# every subfolder's windows and controllers; no subfolder includes it. Other files at the top of
# src/startup (the command-line settings) are below the subfolders.
STARTUP_ROOT = ["startup/client_run", "startup/program_body", "startup/window_focus"]
QT_FREE = ["base", "model", "files", "paperbank", "records", "richtext/core", "link/core"]
MAX_LINES = 1000
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def check(src):
    rank = {folder: i for i, peers in enumerate(LAYERS) for folder in peers}
    for sub, like in SUBFOLDER_LAYER.items():
        rank[sub] = rank[like]
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    problems = [f"src/{d}: folder has no place in the layer order" for d in sorted(folders - set(rank))]

    def layer_of(rel):
        for sub in SUBFOLDER_LAYER:
            if rel.startswith(sub + "/"):
                return sub
        return rel.split("/", 1)[0]

    edges = {}
    lines_by_stem = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read().splitlines()
            stem = os.path.splitext(rel)[0]
            lines_by_stem[stem] = lines_by_stem.get(stem, 0) + len(text)
            own = layer_of(rel)
            qt_free = any(rel.startswith(q + "/") for q in QT_FREE)
            for number, line in enumerate(text, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, target = m.groups()
                where = f"src/{rel}:{number}"
                if quote == "<" and qt_free and re.match(r"Q[A-Za-z]", target):
                    problems.append(f"{where}: Qt-free code includes <{target}>")
                if quote != '"' or target.split("/", 1)[0] not in folders:
                    continue
                other = layer_of(target)
                target_stem = os.path.splitext(target)[0]
                if rel.startswith("startup/") and rel.count("/") > 1 and target_stem in STARTUP_ROOT:
                    problems.append(f"{where}: a start-up window includes {target}, the composition root")
                if other == own:
                    continue
                if own in rank and other in rank and rank[other] > rank[own]:
                    problems.append(f"{where}: {own} includes {target}, from {other}, a folder above it")
                edges.setdefault((own, other), where)
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{a} and {b} include each other ({where}; {edges[(b, a)]})")
    for stem, count in sorted(lines_by_stem.items()):
        if count > MAX_LINES:
            problems.append(f"src/{stem}: {count} lines with its header (at most {MAX_LINES})")
    return problems, len(lines_by_stem)


def self_test():
    """The check itself finds each kind of offence in a small made-up tree."""
    import tempfile

    files = {
        "base/ok.h": '#include <string>\n',
        "model/up.cpp": '#include "views/x.h"\n#include "base/ok.h"\n',
        "model/qt.cpp": "#include <QString>\n",
        "richtext/a.h": '#include "files/b.h"\n',
        "files/b.h": '#include "richtext/a.h"\n',
        "views/x.h": '#include "model/up.h"\n',
        "startup/client_run.h": '#include "startup/login/w.h"\n',
        "startup/login/w.h": '#include "startup/client_run.h"\n',
        "views/big.cpp": "\n" * 600,
        "views/big.h": "\n" * 401,
        "views/fits.cpp": "\n" * 1000,
        "unknown/y.h": "",
    }
    expected = [
        "src/model/up.cpp:1: model includes views/x.h",
        "src/model/qt.cpp:1: Qt-free code includes <QString>",
        "files and richtext include each other",
        "model and views include each other",
        "src/views/big: 1001 lines",
        "src/unknown: folder has no place",
        "src/startup/login/w.h:1: a start-up window includes startup/client_run.h",
    ]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        problems, _ = check(root)
    missed = [e for e in expected if not any(p.startswith(e) or e in p for p in problems)]
    extra = [p for p in problems if not any(p.startswith(e) or e in p for e in expected)]
    for m in missed:
        print("not found:", m)
    for e in extra:
        print("found but not expected:", e)
    return 1 if missed or extra else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src"))
    problems, units = check(src)
    for p in problems:
        print(p)
    print(f"{len(problems)} problem(s) in {units} units of {src}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
