#!/usr/bin/env python3
"""Writes src/runner/start_sections.txt: the code sections of the functions
that a headless run of the hello example executes in the runner (valgrind's
callgrind lists them), sorted by name so that a new list differs from the
last by the functions that came or went, for gold's
--section-ordering-file. Their order among themselves matters little: what
counts is that they lie together.

    scripts/start_sections.py BUILD_DIR [OUTPUT]

The build must have been made with -ffunction-sections (the GNU builds are),
so that each function has a section `.text.<its symbol>` of its own. A
complete-object constructor or destructor (C1, D1) is an alias in its base
object's section (C2, D2), and a function's cold part (`name.cold`) lies
in `.text.unlikely.<name>`. A name the file lists that the next build no
longer has is passed over by the linker, so the file only needs making
again when the start's code has moved a lot.
"""
import os
import re
import subprocess
import sys
import tempfile


def executed_functions(callgrind_out, program):
    """The functions of `program` with costs in a callgrind output file."""
    objects, functions = {}, {}
    current = None
    names = []
    seen = set()
    pattern = re.compile(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?")
    with open(callgrind_out, errors="replace") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if not m:
                continue
            callee, kind, ident, name = m.groups()
            table = objects if kind == "ob" else functions
            if name:
                table[ident] = name
            if callee:
                continue
            if kind == "ob":
                current = objects.get(ident)
            elif current and os.path.realpath(current) == os.path.realpath(program):
                fn = functions.get(ident)
                if fn and fn not in seen:
                    seen.add(fn)
                    names.append(fn)
    return names


def sections(names):
    out, seen = [], set()

    def add(section):
        if section not in seen:
            seen.add(section)
            out.append(section)

    for name in names:
        if name.startswith(("(", "0x")) or " " in name:
            continue
        if name.endswith(".cold"):
            add(".text.unlikely." + name[: -len(".cold")])
            continue
        add(".text." + name)
        base = re.sub(r"([CD])1([EI])", r"\g<1>2\2", name)
        if base != name:
            add(".text." + base)
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "src/runner/start_sections.txt")
    runner = os.path.join(build, "src/runner/qel-runner")
    with tempfile.TemporaryDirectory() as scratch:
        frames = os.path.join(scratch, "frames")
        os.makedirs(frames)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QEL_")}
        env.update({
            "QEL_APP_DIR": os.path.join(build, "examples/hello"),
            "QEL_OS_BACKEND": "headless",
            "QEL_CLOSE_AFTER_FRAMES": "1",
            "QEL_OS_FRAMES_DIR": frames,
            "QEL_REGISTRY_FILE": os.path.join(scratch, "registry.json"),
            "LOCALAPPDATA": os.path.join(scratch, "local"),
            "APPDATA": os.path.join(scratch, "roaming"),
        })
        profile = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + profile, runner],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.listdir(frames):
            sys.exit("the runner wrote no frame")
        names = executed_functions(profile, runner)
    listed = sorted(sections(names))
    with open(output, "w") as f:
        f.write("\n".join(listed) + "\n")
    print(f"{len(listed)} sections of {len(names)} functions written to {output}")


if __name__ == "__main__":
    main()
