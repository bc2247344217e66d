#!/usr/bin/env python3
"""Writes src/runner/start_sections.txt: the code sections of the functions
that a headless run of the hello example executes in the runner (valgrind's
callgrind lists them), then those that only a run of the 10,000-element
bench page adds (when the build has made it), each group sorted by name so
that a new list differs from the last by the functions that came or went,
for gold's --section-ordering-file. Their order within a group matters
little: what counts is that they lie together, and that hello's lie apart
from the larger page's extra ones.

Hello's run has three parts, split where the runner gives its code pages
back: when the script engine's context is set up
(`qel_util::code_pages::release_set_up_code`: the set-up), when the first
frame with the application's views begins (`release_start_code`: the
start's rest), and after it (the frame's and the exit's). Callgrind dumps
its profile at each, and what is resident at each release is the code run
since the one before, with the 64 KiB the kernel maps around each page
first touched. So the functions are grouped by the parts that ran them,
in this order: the set-up's alone; those of the set-up and the start's
rest; those of every part; those of the set-up and the frame; the frame's
alone; those of the start's rest and the frame; the start's rest alone.
Each part's functions then lie together (the start's rest's in two runs:
its release sees the least resident), and a part reads back little of
another's.

The part after the start's release is three stages, split where the close
switch waits for the page's frame to be shown (`os::gfx::wait_for_shown_frames`)
and where the UI thread stops the engine (`stop_engine_thread`): the
frame, the close, and the exit. The process's peak comes at the end of the
close, so within each group that the frame's part ran, the functions the
frame ran come first, then those the close added, then those only the exit
ran: what is resident at the peak is the frame's and the close's code
together, and the exit's (the runtime's and the views' teardown, about as
large as the frame's) stays out of it until the engine has stopped.

    scripts/start_sections.py BUILD_DIR [OUTPUT]

Each page runs three times with its frames shown at the blanks and three
times with them shown at their presents (QEL_OS_FRAMES_AT_PRESENT=1, the
compose passes between blanks), and its functions are those of any run:
what a start runs depends a little on its threads' timing (a wait
registered or not, a tick that came first) and on how its frames are
shown, and a function one run missed would lie apart in the next.

A function that the linker folded with others of identical code lies in
the section of whichever of them it kept, so every name at its address is
listed with it.

The build must have been made with -ffunction-sections (the GNU builds are),
so that each function has a section `.text.<its symbol>` of its own. A
complete-object constructor or destructor (C1, D1) is an alias in its base
object's section (C2, D2), and a function's cold part (`name.cold`) lies
in `.text.unlikely.<name>`; `main` and a file's static initialiser
(`_GLOBAL__sub_I_<file>`) lie in `.text.startup.<name>`. A name the file
lists that the next build no longer has is passed over by the linker, and
a function the list misses lies wherever its object put it, faulting in the
64 KiB around it: make the file again when the start's code has changed.
"""
import fnmatch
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


def folded_names(program):
    """For each function of `program` that shares its address with others
    (the linker's folding of identical code keeps one copy, in the section
    of whichever it chose), the names of all of them."""
    listing = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    at = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] not in "tTwW" or fields[2].endswith(".localalias"):
            continue
        at.setdefault(fields[0], []).append(fields[2])
    return {name: names for names in at.values() if len(names) > 1 for name in names}


# Filled by main() from the runner being profiled.
FOLDED = {}


def sections(names):
    out, seen = [], set()

    def add(section):
        if section not in seen:
            seen.add(section)
            out.append(section)

    # A profile names a folded function by one of its names; every one's
    # section is listed, so the kept copy lies with the part that ran it.
    names = [n for name in names for n in [name] + [f for f in FOLDED.get(name, []) if f != name]]
    for name in names:
        if name.startswith(("(", "0x")) or " " in name:
            continue
        if name.endswith(".cold"):
            add(".text.unlikely." + name[: -len(".cold")])
            continue
        if name == "main" or name.startswith("_GLOBAL__sub_I_"):
            add(".text.startup." + name)
            continue
        add(".text." + name)
        base = re.sub(r"([CD])1([EI])", r"\g<1>2\2", name)
        if base != name:
            add(".text." + base)
    return out


# Where the runner gives its code pages back (`release_set_up_code` and
# `release_start_code`); callgrind dumps its profile when either is
# entered, so the run's functions split at them.
RELEASE = "*code_pages*release_s*_code*"
# Where the frame's stage ends (the close switch waits for the page's frame
# to be shown before it closes the window) and where the close's does (the
# UI thread stops the engine); the profile is dumped there too.
FRAME_SHOWN = "*os*gfx*wait_for_shown_frames*"
ENGINE_STOP = "*surface*stop_engine_thread*"


def dump_trigger(path):
    """The function whose entry made a callgrind dump (None for the last
    part, written at the program's end)."""
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger: --dump-before="):
                return line.rstrip("\n").split("=", 1)[1]
            if line.startswith(("fn=", "ob=")):
                break
    return None


def run_functions(runner, app, at_present):
    """The runner's functions that a headless run of `app` executes, in its
    parts: up to the set-up's release, from it to the start's release, and
    after that in three stages, the frame (up to the wait for its showing),
    the close (up to the engine's stop) and the exit (a part is empty when
    the run never reached it); with `at_present`, each frame is shown at
    its present."""
    with tempfile.TemporaryDirectory() as scratch:
        frames = os.path.join(scratch, "frames")
        os.makedirs(frames)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QEL_")}
        env.update({
            "QEL_APP_DIR": app,
            "QEL_OS_BACKEND": "headless",
            "QEL_CLOSE_AFTER_FRAMES": "1",
            "QEL_OS_FRAMES_DIR": frames,
            "QEL_REGISTRY_FILE": os.path.join(scratch, "registry.json"),
            "LOCALAPPDATA": os.path.join(scratch, "local"),
            "APPDATA": os.path.join(scratch, "roaming"),
        })
        if at_present:
            env["QEL_OS_FRAMES_AT_PRESENT"] = "1"
        profile = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--dump-before=" + RELEASE,
                        "--dump-before=" + FRAME_SHOWN, "--dump-before=" + ENGINE_STOP,
                        "--callgrind-out-file=" + profile, runner],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.listdir(frames):
            sys.exit(f"the runner wrote no frame for {app}")
        # The first dump is the run up to the set-up's release, the second
        # the run from it to the start's; later ones (the start's release
        # is entered at every frame) are the frame's up to and with the one
        # made at the wait for its showing, then the close's up to and with
        # the one made at the engine's stop; the rest, and the last part in
        # `profile` itself, are the exit's.
        dumps = sorted((int(n.rsplit(".", 1)[1]), n) for n in os.listdir(scratch) if n.startswith("callgrind.out."))
        paths = [os.path.join(scratch, n) for _, n in dumps] + [profile]
        parts = [[], [], [], [], []]
        stage = 2
        for index, path in enumerate(paths):
            part = parts[index if index < 2 else stage]
            part += [n for n in executed_functions(path, runner) if n not in part]
            trigger = dump_trigger(path) or ""
            if index >= 2 and stage == 2 and fnmatch.fnmatchcase(trigger, FRAME_SHOWN):
                stage = 3
            elif index >= 2 and stage == 3 and fnmatch.fnmatchcase(trigger, ENGINE_STOP):
                stage = 4
        return parts


# How often each page runs in each way of showing its frames; the union of
# the runs' functions is listed.
RUNS = 3

# The order of hello's groups, each named by the parts that ran its
# functions (the set-up, the start's rest, and the frame's, close's and
# exit's stages together).
PART_GROUPS = [
    (True, False, False),
    (True, True, False),
    (True, True, True),
    (True, False, True),
    (False, False, True),
    (False, True, True),
    (False, True, False),
]


LISTED_CODE_BEGIN = ".text.qel_listed_code_begin"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "src/runner/start_sections.txt")
    runner = os.path.join(build, "src/runner/qel-runner")
    FOLDED.update(folded_names(runner))
    apps = [os.path.join(build, "examples/hello"), os.path.join(build, "bench/apps/ten_thousand")]
    groups, listed = [], set()

    def add_group(names, named=False, stage_of=None):
        group = [s for s in dict.fromkeys(names if named else sections(names)) if s not in listed]
        listed.update(group)
        groups.append(sorted(group, key=lambda s: (stage_of(s) if stage_of else 0, s)))

    for app in apps:
        if app != apps[0] and not os.path.exists(os.path.join(app, "bundle.qelc")):
            continue
        parts = [[], [], [], [], []]
        for at_present in (False, True):
            for _ in range(RUNS):
                for part, run_part in zip(parts, run_functions(runner, app, at_present)):
                    part += [n for n in run_part if n not in part]
        if app == apps[0]:
            # Each section goes to the group of the parts that ran it (a
            # constructor's base section ran wherever its complete-object
            # alias did), the frame's stages counting as one part; inside a
            # group, the frame's come first, then the close's, then the
            # exit's.
            frame, close, leaving = (set(sections(part)) for part in parts[2:])
            ran = [set(sections(parts[0])), set(sections(parts[1])), frame | close | leaving]
            names = [s for part in parts for s in sections(part)]

            def stage_of(section):
                return 0 if section in frame else 1 if section in close else 2

            for wanted in PART_GROUPS:
                add_group([s for s in names if tuple(s in r for r in ran) == wanted], named=True, stage_of=stage_of)
        else:
            add_group([n for part in parts for n in part])
    # The marker of the listed code's beginning comes first: the runner
    # splits the mapping areas of its code from there on
    # (qel_util::code_pages::narrow_fault_around).
    with open(output, "w") as f:
        f.write(LISTED_CODE_BEGIN + "\n")
        f.write("".join(line + "\n" for group in groups for line in group))
    print(f"{len(listed)} sections ({', '.join(str(len(g)) for g in groups)} by group) written to {output}")


if __name__ == "__main__":
    main()
