#!/usr/bin/env python3
"""Checks the layering and size rules of CODESTYLE.md over src/.

Fails, naming each offender, when a folder includes a folder above it, when two folders include
each other, when a ranked folder's subfolders do the same among themselves, when the Qt-free core
includes a Qt header, or when a source file with its header is over 1,000 lines. Call: check_layers.py [<source root>] (default: the repository's src/);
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
ROOT = "(root)"  # what the root's files rank as among the subfolders of src/startup
# Inside a folder: its subfolders, lowest first ("." is the files at the top of the folder itself).
# A subfolder includes only its own rank or below; peers never include each other both ways. Every
# folder with subfolders is ranked here.
SUBFOLDER_RANKS = {
    "model": [
        ["services"],  # the run's basic services: log, session state, message windows
        ["exam"],  # the paper, its questions and answers, objective scoring
        ["helpers"],  # file, process, system and view routines; the examinee's folders
        ["contracts"],  # the interfaces of services that libraries above implement
        ["config"],  # the configuration files
        ["locator", "material"],  # the service locator and quit sequence; operation material
    ],
    "platform": [
        ["."],
        ["audio", "input", "network", "storage"],
        ["process"],
        ["system"],
    ],
    "richtext": [["core"], ["qt"]],  # the Qt-free reader and writer; the Qt adapter and widgets
    "files": [
        ["crypto", "archive"],  # ciphers and digests; archives
        ["answers", "packages"],  # answer records and their settings; paper packages
        ["results"],  # the checks of answer and result files
        ["signatures"],  # the signed lists of the answer files
        ["."],  # the services' registration
    ],
    "link": [
        ["core", "lockdown"],  # the Qt-free protocol and transfers; keyboard and window lock-down
        ["transport", "datamodule"],  # the UDP transport; the data module that runs the room link
    ],
    "views": [
        # label fitting; the window factory and screenshots; display rules; editors; pen pads;
        # worked examples; right-to-left editing; outside programs
        [".", "frame", "layout", "editors", "pen", "example", "rtl", "outside"],
        ["base"],  # the question views' base, controls and answer saving
        ["ab", "connstate", "kinds"],  # the A/B paper; the connection display; the question kinds
        ["one", "whole"],  # one question at a time; the whole paper
        ["show"],  # the views by show kind
    ],
    "session": [
        ["clock", "papershow", "mainwin"],  # the exam clocks; the paper show; the main window
        ["folders", "commands", "msgbox"],  # answer folders; invigilator commands; message boxes
        ["ctrl", "exampack", "state", "handin", "mock"],  # the controller and what it drives
        ["assembly"],  # the session put together
    ],
    "interpretation": [
        [".", "answers"],  # the audio engine and the exam; the answer store
        ["steps"],  # the step machine
        ["listen"],  # the listening panel
        ["view"],  # the question view (as a layer, with session)
    ],
    "tools": [["calc", "keyboard"]],
    "startup": [
        # the command-line settings; the small shared forms; the answer folders; input methods; the
        # offline pack; the paper and module choice; the rules viewer
        [".", "forms", "ansfolders", "ime", "offline", "select", "rules"],
        ["autotest", "seat"],  # the automatic test driver; the seat and backdrop screens
        ["waitexam"],  # the waiting window and its controller
        ["login", "restore", "examwin"],  # the login; the restore of a paper; the exam window
        ["confirm", "steps"],  # the confirmation and device tests; the step controller
        ["splash"],  # the splash and its unpacking
        [ROOT],
    ],
}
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

    sub_rank = {top: {sub: i for i, peers in enumerate(ranks) for sub in peers} for top, ranks in SUBFOLDER_RANKS.items()}
    for top in sorted(folders):
        there = os.path.join(src, top)
        subs = {d for d in os.listdir(there) if os.path.isdir(os.path.join(there, d))}
        if subs and top not in sub_rank:
            problems.append(f"src/{top}: folder has subfolders but no ranking of them")
        for d in sorted(subs - set(sub_rank.get(top, subs))):
            problems.append(f"src/{top}/{d}: subfolder has no place in the ranking of src/{top}")

    def is_root(stem):
        return any(stem == r or stem.startswith(r + "_") for r in STARTUP_ROOT)

    def subfolder_of(rel):
        """(top folder, subfolder) for a ranked folder's file, else None."""
        parts = rel.split("/")
        if parts[0] not in sub_rank:
            return None
        if len(parts) == 2 and is_root(os.path.splitext(rel)[0]):
            return parts[0], ROOT
        return parts[0], parts[1] if len(parts) > 2 else "."

    edges = {}
    sub_edges = {}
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
                mine, theirs = subfolder_of(rel), subfolder_of(target)
                # A start-up window that includes the root is told so below, once.
                to_root = theirs and theirs[1] == ROOT and rel.count("/") > 1
                if mine and theirs and mine[0] == theirs[0] and mine[1] != theirs[1] and not to_root:
                    ranks = sub_rank[mine[0]]
                    if mine[1] in ranks and theirs[1] in ranks and ranks[theirs[1]] > ranks[mine[1]]:
                        problems.append(f"{where}: {mine[0]}/{mine[1]} includes {target}, from a subfolder above it")
                    sub_edges.setdefault((mine[0], mine[1], theirs[1]), where)
                other = layer_of(target)
                target_stem = os.path.splitext(target)[0]
                if rel.startswith("startup/") and rel.count("/") > 1 and is_root(target_stem):
                    problems.append(f"{where}: a start-up window includes {target}, the composition root")
                if other == own:
                    continue
                if own in rank and other in rank and rank[other] > rank[own]:
                    problems.append(f"{where}: {own} includes {target}, from {other}, a folder above it")
                edges.setdefault((own, other), where)
    for (a, b), where in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{a} and {b} include each other ({where}; {edges[(b, a)]})")
    for (top, a, b), where in sorted(sub_edges.items()):
        if a < b and (top, b, a) in sub_edges:
            problems.append(f"{top}/{a} and {top}/{b} include each other ({where}; {sub_edges[(top, b, a)]})")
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
        "startup/client_run_envs.cpp": '#include "startup/login/w.h"\n#include "startup/epaper.h"\n',
        "startup/epaper.h": '#include "startup/client_run.h"\n',
        "unknown/sub/z.h": "",
        "views/big.cpp": "\n" * 600,
        "views/big.h": "\n" * 401,
        "views/fits.cpp": "\n" * 1000,
        "unknown/y.h": "",
        "model/services/s.h": '#include "model/config/c.h"\n',
        "model/config/c.h": '#include "model/services/s.h"\n#include "model/exam/e.h"\n',
        "model/exam/e.h": "",
        "model/stray/z.h": "",
        "platform/platform_log.h": "",
        "platform/audio/a.cpp": '#include "platform/platform_log.h"\n#include "platform/input/i.h"\n',
        "platform/input/i.h": '#include "platform/audio/a.h"\n',
        "platform/system/s.cpp": '#include "platform/process/p.h"\n',
        "platform/process/p.cpp": '#include "platform/system/s.h"\n',
    }
    expected = [
        "src/model/up.cpp:1: model includes views/x.h",
        "src/model/qt.cpp:1: Qt-free code includes <QString>",
        "files and richtext include each other",
        "model and views include each other",
        "src/views/big: 1001 lines",
        "src/unknown: folder has no place",
        "src/model/services/s.h:1: model/services includes model/config/c.h",
        "model/config and model/services include each other",
        "src/model/stray: subfolder has no place",
        "platform/audio and platform/input include each other",
        "src/platform/process/p.cpp:1: platform/process includes platform/system/s.h",
        "platform/process and platform/system include each other",
        "src/startup/login/w.h:1: a start-up window includes startup/client_run.h",
        "src/startup/epaper.h:1: startup/. includes startup/client_run.h, from a subfolder above it",
        "startup/(root) and startup/. include each other",
        "src/unknown: folder has subfolders but no ranking",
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
