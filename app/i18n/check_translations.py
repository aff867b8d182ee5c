#!/usr/bin/env python3
"""Checks that every text of the app has its translation in each language.

    check_translations.py --lupdate LUPDATE --sources LIST.lst --include DIR TS...

Runs lupdate over the app's sources into copies of the .ts files, the way
the update_translations target does, so a text added or changed in the code
since the .ts files were last updated shows up as unfinished. Fails on:
  - a text with no translation, or one marked unfinished;
  - a translation whose %1, %2 ... differ from its source text's, which
    would show a raw "%1" or drop a name;
  - a source ending in an ellipsis (it opens a dialog) whose translation
    does not.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%\d+")


def problems(ts_path):
    tree = ET.parse(ts_path)
    found = []
    for context in tree.getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            text = "" if translation is None else "".join(translation.itertext())
            kind = None if translation is None else translation.get("type")
            if kind in ("vanished", "obsolete"):
                continue
            where = f"{name}: {source!r}"
            if kind == "unfinished" or not text:
                found.append(f"untranslated: {where}")
                continue
            if sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(text)):
                found.append(f"placeholders differ: {where} -> {text!r}")
            if source.endswith("…") and not text.endswith("…"):
                found.append(f"ellipsis missing: {where} -> {text!r}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--include", required=True, help="where the app's includes start")
    parser.add_argument("ts", nargs="+")
    args = parser.parse_args()

    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        copies = []
        for ts in args.ts:
            copy = os.path.join(scratch, os.path.basename(ts))
            shutil.copyfile(ts, copy)
            copies.append(copy)
        subprocess.run(
            [args.lupdate, "-silent", "-no-obsolete", "-locations", "none",
             "-I", args.include, "@" + args.sources, "-ts", *copies],
            check=True)
        for ts, copy in zip(args.ts, copies):
            found = problems(copy)
            for line in found:
                print(f"{os.path.basename(ts)}: {line}")
            failed = failed or bool(found)
    if failed:
        print("translations: incomplete; run `cmake --build <build dir> --target "
              "update_translations` and translate what is listed")
        return 1
    print(f"translations: {len(args.ts)} languages complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
