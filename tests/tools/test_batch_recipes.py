#!/usr/bin/env python3
"""The fleet recipes of docs/batch.md, run as they stand on a folder of images: each must give
the same proofs, byte for byte, and the same JSON image lines (but for the time taken and the
output folder) as one veriglow-proof run with --jobs over the same folder.

Also (RECIPE "progress") the progress line: drawn on standard error when it is a terminal (a
pseudo-terminal here), ending at every image done with the failures counted, failure messages on
lines of their own; nothing with --quiet, nothing on a pipe.

Usage: test_batch_recipes.py --tool BUILT_TOOL --source SOURCE_DIR RECIPE|progress
"""
import argparse
import json
import os
import pty
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# The corpus images of the folder: embedded profiles, none, CMYK, grey, Lab, 8 and 16 bits.
IMAGES = ["rgb8-icc.tif", "rgb8-none-mm.tif", "rgb16-lzw-ii.tif", "cmyk8-none.tif",
          "cmyk16-lzw-mm.tif", "gray8-icc.tif", "gray16-minisblack-lzw.tif", "lab8.tif",
          "rgb8-tiled-lzw-pred.tif"]

# The chain every recipe of docs/batch.md gives.
CHAIN = ["--proof", "Veriglow Coated FOGRA39:R:bpc"]

# ssh as GNU parallel calls it (options, the login, "--", the command): the command is run
# here, as the remote login shell would run it. A login always sets SHELL, and parallel's remote
# worker runs the job with it: without it the job is silently not run.
FAKE_SSH = """#!/bin/sh
export SHELL=/bin/sh
while [ $# -gt 0 ]; do case $1 in -o|-l|-p|-i|-F|-S) shift 2;; -*) shift;; *) break;; esac; done
shift
[ "${1-}" = "--" ] && shift
exec sh -c "$*"
"""


def recipes(doc):
    text = open(doc, encoding="utf-8").read()
    return dict(re.findall(r"<!-- recipe: ([\w-]+) -->\n```sh\n(.*?)```", text, re.S))


def image_lines(text):
    """The image lines of a report, by input, without what differs between equal runs."""
    lines = {}
    for line in text.splitlines():
        j = json.loads(line)
        if j["type"] != "image":
            continue
        j.pop("seconds")
        if j["output"] is not None:
            j["output"] = os.path.basename(j["output"])
        if j["input"] in lines:
            raise AssertionError("two lines for " + j["input"])
        lines[j["input"]] = j
    return lines


def folder(path):
    return {name: open(os.path.join(path, name), "rb").read() for name in sorted(os.listdir(path))}


def run(argv, env, terminal):
    """(exit status, standard output, standard error) with standard error on a pseudo-terminal."""
    if not terminal:
        r = subprocess.run(argv, env=env, capture_output=True, timeout=120)
        return r.returncode, r.stdout, r.stderr
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        err += chunk
    out = proc.stdout.read()
    proc.wait(timeout=120)
    os.close(master)
    return proc.returncode, out, err


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def progress(a):
    with tempfile.TemporaryDirectory(prefix="veriglow-progress-") as tmp:
        images = []
        for leaf in ("rgb8-icc.tif", "cmyk8-none.tif", "gray8-icc.tif"):
            shutil.copy(os.path.join(a.source, "tests", "image", "tiff", leaf), tmp)
            images.append(os.path.join(tmp, leaf))
        bad = os.path.join(tmp, "bad.tif")
        with open(bad, "wb") as f:
            f.write(b"no image")
        env = dict(os.environ, XDG_CONFIG_HOME=tmp)
        argv = [a.tool, images[0], bad, images[1], images[2], "-o", os.path.join(tmp, "out") + "/", "--report", "json"]

        status, out, err = run(argv, env, True)
        if status != 1:
            fail("exit %d, not 1" % status)
        text = err.decode("utf-8", "replace")
        if "\r" not in text or "4/4 done, 1 failed" not in text or "images/s" not in text or "left" not in text:
            fail("no progress line on the terminal: %r" % text)
        if not text.endswith("\n"):
            fail("the last progress line is not ended: %r" % text[-80:])
        lines = [l.split("\r")[-1] for l in text.replace("\r\n", "\n").split("\n")]
        if not any(l.startswith("veriglow-proof: " + bad + ": ") for l in lines):
            fail("the failure is not on a line of its own: %r" % text)
        if out.count(b"\n") != 5:
            fail("standard output holds more than the report: %r" % out[:500])

        for extra, terminal in ((["--quiet"], True), ([], False)):
            status, out2, err = run(argv + extra, env, terminal)
            lines = err.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
            if status != 1 or len(lines) != 1 or not lines[0].startswith("veriglow-proof: " + bad + ": "):
                fail("%s on a %s: standard error %r" % (extra, "terminal" if terminal else "pipe", err))
        print("progress line on a terminal only, not with --quiet")



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("recipe")
    args = ap.parse_args()
    if args.recipe == "progress":
        return progress(args)
    book = recipes(os.path.join(args.source, "docs", "batch.md"))
    if args.recipe not in book:
        fail("docs/batch.md has no recipe " + args.recipe)
    for tool in ("parallel", "xargs", "awk"):
        if not shutil.which(tool):
            fail(tool + " is not installed (scripts/deps installs it)")

    with tempfile.TemporaryDirectory(prefix="veriglow-recipes-") as tmp:
        images = os.path.join(tmp, "in")
        os.mkdir(images)
        for leaf in IMAGES:
            shutil.copy(os.path.join(args.source, "tests", "image", "tiff", leaf), images)
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        os.symlink(os.path.abspath(args.tool), os.path.join(bindir, "veriglow-proof"))
        os.symlink(os.path.abspath(os.path.join(args.source, "tools", "veriglow-proof", "veriglow-proof-shard")),
                   os.path.join(bindir, "veriglow-proof-shard"))
        ssh = os.path.join(bindir, "fake-ssh")
        with open(ssh, "w") as f:
            f.write(FAKE_SSH)
        os.chmod(ssh, 0o755)
        config = os.path.join(tmp, "config")
        os.mkdir(config)
        manifest = os.path.join(tmp, "manifest.txt")
        paths = sorted(os.path.join(images, leaf) for leaf in IMAGES)
        with open(manifest, "w") as f:
            f.write("".join(p + "\n" for p in paths))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], XDG_CONFIG_HOME=config,
                   PARALLEL_SSH=ssh, HOME=tmp)

        # The reference: one run over the whole folder.
        ref = os.path.join(tmp, "ref")
        r = subprocess.run([args.tool, *paths, "-o", ref + "/", *CHAIN, "--jobs", "2", "--report", "json"],
                           env=env, capture_output=True, text=True, timeout=240)
        if r.returncode != 0:
            fail("the --jobs run exited with %d: %s" % (r.returncode, r.stderr))
        want_files, want_lines = folder(ref), image_lines(r.stdout)
        if len(want_files) != len(IMAGES) or len(want_lines) != len(IMAGES):
            fail("the --jobs run gave %d files and %d lines" % (len(want_files), len(want_lines)))

        out = os.path.join(tmp, "out")
        os.mkdir(out)
        report = os.path.join(tmp, "report.jsonl")
        recipe_env = dict(env, IN=images, OUT=out, REPORT=report, MANIFEST=manifest, HOSTS="2/render1")
        if args.recipe == "spark-pipe-command":
            # As PySpark's RDD.pipe runs it: split like a shell, the partition on standard input.
            command = shlex.split(book[args.recipe].strip().replace("/data/proofs/", out + "/"))
            r = subprocess.run(command, input="".join(p + "\n" for p in paths), env=recipe_env,
                               capture_output=True, text=True, timeout=240)
            with open(report, "w") as f:
                f.write(r.stdout)
        else:
            r = subprocess.run(["bash", "-euo", "pipefail", "-c", book[args.recipe]], env=recipe_env,
                               capture_output=True, text=True, timeout=240, cwd=tmp)
        if r.returncode != 0:
            fail("the recipe exited with %d: %s" % (r.returncode, r.stderr))
        if r.stderr:
            fail("the recipe wrote to standard error: " + r.stderr)
        got_files = folder(out)
        if sorted(got_files) != sorted(want_files):
            fail("files %s, not %s" % (sorted(got_files), sorted(want_files)))
        for name, data in want_files.items():
            if got_files[name] != data:
                fail(name + " differs from the --jobs run's")
        got_lines = image_lines(open(report).read())
        if got_lines != want_lines:
            for key in sorted(set(got_lines) | set(want_lines)):
                if got_lines.get(key) != want_lines.get(key):
                    fail("the line of %s is %s, not %s" % (key, got_lines.get(key), want_lines.get(key)))
        if args.recipe == "shard":
            # A shard past the end of the list has nothing to do, and succeeds; no index, no run.
            shard = os.path.join(bindir, "veriglow-proof-shard")
            empty = os.path.join(tmp, "empty")
            r = subprocess.run([shard, manifest, "20", empty + "/"], env=dict(env, JOB_COMPLETION_INDEX="15"),
                               capture_output=True, text=True, timeout=60)
            if r.returncode != 0 or r.stdout or os.path.exists(empty):
                fail("an empty shard: exit %d, %r" % (r.returncode, r.stdout + r.stderr))
            r = subprocess.run([shard, manifest, "3", empty + "/"], env=env, capture_output=True, text=True, timeout=60)
            if r.returncode == 0 or "JOB_COMPLETION_INDEX" not in r.stderr:
                fail("no index: exit %d, %r" % (r.returncode, r.stderr))
        print("%s: %d files and JSON lines as one --jobs run gives" % (args.recipe, len(got_files)))


if __name__ == "__main__":
    main()
