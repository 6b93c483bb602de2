#!/usr/bin/env python3
"""Checks that every include in src/ points at its own module or at one that its module links, directly or not.

The modules and what each may use are the vrn_module lines of src/CMakeLists.txt. Prints each include that reaches
upwards or sideways, and exits with 1 if there is one.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
src = root / "src"
lists = (src / "CMakeLists.txt").read_text()

uses = {}  # Folder of a module -> the names it links.
for folder, links in re.findall(r"^\s*vrn_module\((\S+)([^)\n]*(?:\)[^)\n]*)*)\)\s*$", lists, re.M):
    names = re.sub(r"\$<TARGET_NAME_IF_EXISTS:([^>]+)>", r"\1", links).split()
    uses[folder] = names

target_of = {folder: folder.replace("/", "_") for folder in uses}
folder_of = {target: folder for folder, target in target_of.items()}


def folders_named(name):
    if name.startswith("vrn::"):
        top = name[len("vrn::"):]
        return [f for f in uses if f == top or f.startswith(top + "/")]
    return [folder_of[name]] if name in folder_of else []  # Anything else is a library from outside.


reach = {}


def reachable(folder):
    if folder not in reach:
        reach[folder] = {folder}
        for name in uses[folder]:
            for below in folders_named(name):
                reach[folder] |= reachable(below)
    return reach[folder]


def module_of(path):
    relative = path.relative_to(src).as_posix()
    best = None
    for folder in uses:
        if relative.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    # The longest folder wins, so that a nested module's files are its own and not those of the folder around it.
    return best


faults = 0
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or not path.is_file():
        continue
    own = module_of(path)
    if own is None:
        continue
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if not match or not (src / match.group(1)).is_file():
            continue
        other = module_of(src / match.group(1))
        if other is not None and other not in reachable(own):
            print(f"src/{path.relative_to(src)}:{number}: {own} includes {match.group(1)} of {other}, which it does not use")
            faults += 1

sys.exit(1 if faults else 0)
