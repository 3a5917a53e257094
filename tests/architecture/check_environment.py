#!/usr/bin/env python3
"""Checks that only the platform layer reads or sets environment variables (CODESTYLE.md: the
operating system only through src/platform). Fails, naming each call, when a file of src/ outside
src/platform or of apps/ calls getenv, setenv, putenv or Qt's environment functions.
Call: check_environment.py <repository root>; check_environment.py --self-test.
"""
import os
import re
import sys
import tempfile

CALL = re.compile(r"\b(std::)?(getenv|secure_getenv|setenv|unsetenv|putenv|qgetenv|qputenv|qunsetenv|"
                  r"qEnvironmentVariable\w*)\s*\(")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


def check(root):
    problems = []
    for top in ("src", "apps"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
            if rel_folder == "src/platform" or rel_folder.startswith("src/platform/"):
                continue
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        code = line.split("//", 1)[0]
                        m = CALL.search(code)
                        if m:
                            problems.append(f"{rel_folder}/{name}:{n}: {m.group(2)} outside src/platform")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        files = {
            "src/platform/system/env.cpp": 'const char* v = std::getenv("HOME");\n',
            "src/views/a.cpp": 'auto p = std::getenv("PATH");\n// getenv( in a comment\n',
            "apps/tool/main.cpp": 'qputenv("X", "1");\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check(root)
        expected = ["src/views/a.cpp:1: getenv outside src/platform",
                    "apps/tool/main.cpp:1: qputenv outside src/platform"]
        if sorted(found) != sorted(expected):
            print("self-test failed:", found)
            return 1
    print("self-test passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    problems = check(root)
    for p in problems:
        print(p)
    print(f"{len(problems)} problem(s)")
    sys.exit(1 if problems else 0)
