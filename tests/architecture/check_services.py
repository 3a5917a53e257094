#!/usr/bin/env python3
"""Checks that only the composition roots call the process-wide services (CODESTYLE.md: a service
comes from its owner). Fails, naming each call, when a file of src/ or apps/ other than the platform
layer, the client's run object (src/startup/client_run*) and a program's main.cpp calls one of
the accessors below. A member of the same name (`m_host.Clock()`, `IClock& Clock() override`) is
not a call of the accessor. Call: check_services.py <repository root>; check_services.py --self-test.
"""
import os
import re
import sys
import tempfile

ACCESSORS = ["FileSystem", "Processes", "TempFiles", "CommandRunner", "LockDown", "SystemInfo", "Desktop",
             "HotKeys", "InputMethods", "KeyboardState", "AudioBackend", "Clock",
             "MessagePresenter", "RandomSource", "Session", "SetSession", "SetRandomSource"]
# Not preceded by a member access or another scope than ours: `m_host.Clock()`, `TFoo::Session()`.
CALL = re.compile(r"(?<![\w.>:])((?:qx::)?(?:platform::)?)\b(" + "|".join(ACCESSORS) + r")\s*\(")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


def allowed(rel):
    return (rel.startswith("src/platform/") or rel.startswith("src/startup/client_run")
            or re.fullmatch(r"apps/[^/]+/main\.cpp", rel) is not None)


def check(root):
    problems = []
    for top in ("src", "apps"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if allowed(rel):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        code = re.sub(r'"(?:\\.|[^"\\])*"', '""', line).split("//", 1)[0]
                        for m in CALL.finditer(code):
                            # a definition or declaration of the accessor itself names its return type
                            if re.search(r"\b\w+[&*]\s*$", code[:m.start()]) or re.match(r"\s*void\s*$", code[:m.start()]):
                                continue
                            problems.append(f"{rel}:{n}: {m.group(2)}() called outside a composition root")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        files = {
            "src/platform/storage/fs.cpp": "IFileSystem& FileSystem() { return x; }\nauto& f = FileSystem();\n",
            "src/startup/client_run.cpp": "auto& c = Clock();\n",
            "apps/tool/main.cpp": "auto& t = platform::TempFiles();\n",
            "apps/tool/command.cpp": "auto& t = qx::platform::TempFiles();\n",
            "src/base/clock.h": "IClock& Clock();\nvoid SetSession(TSessionState* s);\n",
            "src/views/a.cpp": ("auto& c = Clock();\nint n = m_host.Clock().Now();\nint m = host->Session().x;\n"
                                "IClock& Clock() override { return c; }\n// Session() in a comment\n"
                                "log(\"Session() in a text\");\nauto r = x ? x : &RandomSource();\n"
                                "auto s = TFoo::Session();\n"),
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check(root)
        expected = ["apps/tool/command.cpp:1: TempFiles() called outside a composition root",
                    "src/views/a.cpp:1: Clock() called outside a composition root",
                    "src/views/a.cpp:7: RandomSource() called outside a composition root"]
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
