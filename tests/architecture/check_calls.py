#!/usr/bin/env python3
"""Checks two rules of CODESTYLE.md over the calls in src/ and apps/:
- only the platform layer reads or sets environment variables (getenv, setenv, putenv or Qt's
  environment functions anywhere else is named);
- a service comes from its owner: only the composition roots (the client's run object
  src/startup/client_run*, each program's main.cpp) and the platform layer call the process-wide
  accessors below. A member of the same name (`m_host.Clock()`, `IClock& Clock() override`) and
  the accessor's own declaration are not calls of it;
- code below the composition roots asks a rule of the run (TRunRules), never which way the program
  runs: `.Way()` or a comparison with a TRunWay outside the roots and run_way.* is named.
Call: check_calls.py [<repository root>]; check_calls.py --self-test.
"""
import os
import re
import sys
import tempfile

ENVIRONMENT = re.compile(r"\b(std::)?(getenv|secure_getenv|setenv|unsetenv|putenv|qgetenv|qputenv|qunsetenv|"
                         r"qEnvironmentVariable\w*)\s*\(")
ACCESSORS = ["FileSystem", "Processes", "TempFiles", "CommandRunner", "LockDown", "SystemInfo", "Desktop",
             "HotKeys", "InputMethods", "KeyboardState", "AudioBackend", "Clock", "MessagePresenter",
             "RandomSource", "Session", "SetSession", "SetRandomSource",
             # run state: the run (TClientRun) owns it and hands it on (TRunState)
             "EPAPER", "ExamPackSubjects", "LoginGlobals", "WaitExamRun", "ResetWaitExamRun",
             "ExamPack", "qx_SessionCode", "WorkedExample", "ToolWindows", "TkCompress", "OperationCompress",
             "OtherMaterialCompress", "SetTkCompress", "SetOperationCompress", "SetOtherMaterialCompress",
             # the answer log and integrity factor of the run (TRunState)
             "AnswerLogState", "SetAnswerLogState", "GetBeiKaoFactor", "SetBeiKaoFactor",
             # the result checker's cipher: the run's result checker (TRunState) or a tool's own
             "GetEncFactory", "SetEncFactory",
             # the answer files' settings and the question views' log: handed to the checker, the
             # answer-file reader and writer, the signer and the views by their owners
             "AnswerFileSettings", "SetAnswerFileSettings", "GetPaperShowLog", "SetPaperShowLog"]
# Not preceded by a member access or another scope than ours: `m_host.Clock()`, `TFoo::Session()`;
# the material's class scope was the compressors' (`TQXCommonMath::SetTkCompress(...)`).
ACCESSOR = re.compile(r"(?<![\w.>:])((?:qx::)?(?:platform::)?(?:TQXCommonMath::)?)\b(" + "|".join(ACCESSORS) +
                      r")\s*\(")
# Static accessors of run state on a class, named with their class.
CLASS_ACCESSOR = re.compile(
    r"\b(?:qx::)?TStuRltFileVerifyExt::(GetBeiKaoFactor|SetBeiKaoFactor|GetEncFactory|SetEncFactory)\s*\(")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")
WAY_QUERY = re.compile(r"\.Way\s*\(\s*\)|[!=]=\s*(?:qx::)?TRunWay::|\bcase\s+(?:qx::)?TRunWay::")


def in_platform(rel):
    return rel.startswith("src/platform/")


def composition_root(rel):
    return rel.startswith("src/startup/client_run") or re.fullmatch(r"apps/[^/]+/main\.cpp", rel) is not None


def problems_in_line(rel, code):
    found = []
    m = ENVIRONMENT.search(code)
    if m and not in_platform(rel):
        found.append(f"{m.group(2)} outside src/platform")
    if not in_platform(rel) and not composition_root(rel):
        for m in ACCESSOR.finditer(code):
            before = code[:m.start()]
            # the accessor's own declaration or definition names its return type
            if re.search(r"\b\w+[&*]\s*$", before) or re.match(r"\s*void\s*$", before):
                continue
            found.append(f"{m.group(2)}() called outside a composition root")
        for m in CLASS_ACCESSOR.finditer(code):
            found.append(f"{m.group(1)}() called outside a composition root")
        if WAY_QUERY.search(code) and not rel.startswith("src/model/services/run_way."):
            found.append("the run's way asked outside a composition root")
    return found


def check(root):
    problems = []
    for top in ("src", "apps"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        code = re.sub(r'"(?:\\.|[^"\\])*"', '""', line).split("//", 1)[0]
                        problems += [f"{rel}:{n}: {p}" for p in problems_in_line(rel, code)]
    return problems


def self_test():
    files = {
        "src/platform/system/env.cpp": ('const char* v = std::getenv("HOME");\n'
                                        "IFileSystem& FileSystem() { return x; }\nauto& f = FileSystem();\n"),
        "src/startup/client_run.cpp": "auto& c = Clock();\nauto p = &ExamPack();\n",
        "src/session/b.cpp": ("auto& p = ExamPack();\nqx::TQXCommonMath::SetTkCompress(a);\nint n = pack.ExamPack;\n"
                              "TExamPackRecord* ExamPack() override { return p; }\nif (QX_ExamPack_Read(a)) x();\n"
                              "TWorkedExample w = m_ctx.WorkedExample();\n"),
        "apps/tool/main.cpp": 'auto& t = platform::TempFiles();\nqputenv("X", "1");\n',
        "apps/tool/command.cpp": "auto& t = qx::platform::TempFiles();\n",
        "src/base/clock.h": "IClock& Clock();\nvoid SetSession(TSessionState* s);\n",
        "src/views/a.cpp": ("auto& c = Clock();\nint n = m_host.Clock().Now();\nint m = host->Session().x;\n"
                            "IClock& Clock() override { return c; }\n// Session() or getenv( in a comment\n"
                            "log(\"Session() in a text\");\nauto r = x ? x : &RandomSource();\n"
                            "auto s = TFoo::Session();\nauto p = std::getenv(\"PATH\");\n"
                            "if (rules.RoomLink()) x();\nif (m_way.Way() == TRunWay::Practice) x();\n"
                            "s.SettleRun(TRunWay::Practice, false);\n"
                            "auto& log = AnswerLogState();\nTStuRltFileVerifyExt::SetBeiKaoFactor(f);\n"
                            "auto f = qx::TStuRltFileVerifyExt::GetBeiKaoFactor();\n"
                            "qx::TStuRltFileVerifyExt::SetEncFactory(&enc, &temps);\n"
                            "if (!TStuRltFileVerifyExt::GetEncFactory()) x();\nSetEncFactory(nullptr, nullptr);\n"
                            "WriteLog(AnswerFileSettings().Log, lt_Error, s, t);\n"
                            "auto s = QX_AnswerFileSettings(app, log);\n"),
    }
    expected = ["apps/tool/main.cpp:2: qputenv outside src/platform",
                "apps/tool/command.cpp:1: TempFiles() called outside a composition root",
                "src/views/a.cpp:1: Clock() called outside a composition root",
                "src/session/b.cpp:1: ExamPack() called outside a composition root",
                "src/session/b.cpp:2: SetTkCompress() called outside a composition root",
                "src/views/a.cpp:7: RandomSource() called outside a composition root",
                "src/views/a.cpp:9: getenv outside src/platform",
                "src/views/a.cpp:11: the run's way asked outside a composition root",
                "src/views/a.cpp:13: AnswerLogState() called outside a composition root",
                "src/views/a.cpp:14: SetBeiKaoFactor() called outside a composition root",
                "src/views/a.cpp:15: GetBeiKaoFactor() called outside a composition root",
                "src/views/a.cpp:16: SetEncFactory() called outside a composition root",
                "src/views/a.cpp:17: GetEncFactory() called outside a composition root",
                "src/views/a.cpp:18: SetEncFactory() called outside a composition root",
                "src/views/a.cpp:19: AnswerFileSettings() called outside a composition root"]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check(root)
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
