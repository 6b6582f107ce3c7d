#!/usr/bin/env python3
"""Kills real runs at random moments, resumes them, and checks what they leave.

    scripts/kill_resume_check.py [--build DIR] [--kills 40] [--photos 24] [--pairs 6] [--seed N]

Uses build/bench/run_probe with the shipped classifier on photographs made with ImageMagick in a
temporary folder. Each of the --kills trials (keep and delete mode in turn) starts a run, kills it
with SIGKILL at a random moment of its filing (from the moment its journal is there, over the
length the uninterrupted run took to file), then resumes it with
`run_probe --resume` (itself killed at random now and then) until no paused run is left; a run
killed before it began (while the classifier loads) is started again. Each of
the --pairs trials starts two runs into one destination (delete mode, the same source): in turn
the second once the first is filing, and both at the same moment.

Checked after every trial: every photograph is in the destination exactly once, byte for byte
(nothing lost, nothing doubled, nothing partial), the species folders are those of the
uninterrupted run, no temporary copy and no run record is left, and in delete mode every original
is in the Trash (none left in the source); in keep mode the source is untouched. Of two runs into
one destination, the one started while the other was filing is refused. Prints one line per trial and the figures at the end; exits 1
when any check failed.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def files_below(root):
    return sorted(p for p in root.rglob("*") if p.is_file()) if root.exists() else []


def make_photos(folder, count):
    folder.mkdir(parents=True)
    for k in range(count):
        # Different colours and textures, so that the classifier does not answer alike for all.
        colour = ["#6b8e23", "#8b4513", "#4682b4", "#d2b48c", "#2f4f4f", "#cd853f"][k % 6]
        subprocess.run(["convert", "-size", f"{400 + 8 * k}x{300 + 4 * k}", f"plasma:{colour}-white",
                        "-seed", str(k), "+noise", "Gaussian", "-quality", "88",
                        str(folder / f"IMG_{1000 + k}.JPG")], check=True)


class Probe:
    def __init__(self, build, data_home):
        self.exe = str(build / "bench" / "run_probe")
        self.env = dict(os.environ, XDG_DATA_HOME=str(data_home))

    def start(self, *args):
        return subprocess.Popen([self.exe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)

    def run(self, *args):
        p = self.start(*args)
        out, err = p.communicate()
        return p.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def until_filing(process, dest):
    """Waits until the run of `process` has begun filing into `dest` (its journal is there) or
    has ended; gives the time."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and process.poll() is None and not list((dest / "_Paused").glob("*.journal")):
        time.sleep(0.005)
    return time.monotonic()


def finished_event(out):
    for line in reversed(out.splitlines()):
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") in ("sortFinished", "findFinished"):
            return event
    return None


def layout(dest):
    """The destination's photographs: relative path -> content digest (review files apart)."""
    found = {}
    for p in files_below(dest):
        rel = p.relative_to(dest)
        if rel.parts[0] == "_Paused" or rel.name in ("review.html", "review.csv"):
            continue
        found[str(rel)] = digest(p)
    return found


def check(dest, source_digests, reference, mode, source, trash):
    problems = []
    found = layout(dest)
    by_digest = {}
    for rel, d in found.items():
        by_digest.setdefault(d, []).append(rel)
    for name, d in source_digests.items():
        copies = by_digest.get(d, [])
        if not copies:
            problems.append(f"lost {name}")
        elif len(copies) > 1:
            problems.append(f"doubled {name}: {copies}")
    for rel, d in found.items():
        if d not in source_digests.values():
            problems.append(f"partial or foreign {rel}")
        if Path(rel).name.startswith(".talonby-"):
            problems.append(f"temporary left {rel}")
    if reference is not None and sorted(found) != sorted(reference):
        problems.append(f"layout differs from the uninterrupted run: {sorted(set(found) ^ set(reference))}")
    paused = dest / "_Paused"
    if paused.exists() and any(paused.iterdir()):
        problems.append(f"left in _Paused: {[p.name for p in paused.iterdir()]}")
    left = {p.name for p in files_below(source)}
    if mode == "delete":
        if left:
            problems.append(f"originals left in the source: {sorted(left)}")
        trashed = {digest(p) for p in files_below(trash / "files")} if trash.exists() else set()
        for name, d in source_digests.items():
            if d not in trashed:
                problems.append(f"original not in the Trash: {name}")
    elif left != set(source_digests):
        problems.append("the source changed in keep mode")
    return problems


def outcome(label, problems, root):
    """Prints a trial's line; removes its folder when it passed. Gives 1 when it failed."""
    print(f"{label}: " + ("ok" if not problems else "FAILED: " + "; ".join(problems)), flush=True)
    if problems:
        return 1
    shutil.rmtree(root)
    return 0


def main():
    here = Path(__file__).resolve().parent.parent
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=Path, default=here / "build")
    ap.add_argument("--kills", type=int, default=40)
    ap.add_argument("--photos", type=int, default=24)
    ap.add_argument("--pairs", type=int, default=6)
    ap.add_argument("--seed", type=int, default=None)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"seed {seed}", flush=True)

    work = Path(tempfile.mkdtemp(prefix="talonby-kills-"))
    failures = 0
    figures = {"trials": 0, "kills": 0, "killed before the run began": 0, "resumes": 0, "killed resumes": 0,
               "refused": 0, "failed": 0}
    try:
        photos = work / "photos"
        make_photos(photos, args.photos)
        source_digests = {p.name: digest(p) for p in files_below(photos)}

        # The uninterrupted run: its layout, and how long it files (from its journal's start).
        probe = Probe(args.build, work / "data")
        run = probe.start("--source", str(photos), "--dest", str(work / "reference"))
        began = until_filing(run, work / "reference")
        out, err = run.communicate()
        length = time.monotonic() - began
        if run.returncode != 0 or (finished_event(out.decode()) or {}).get("stopReason") != "completed":
            print(f"the uninterrupted run failed ({run.returncode}): {err.decode().strip()}")
            return 1
        reference = layout(work / "reference")
        print(f"uninterrupted run: {args.photos} photographs filed in {length:.2f} s", flush=True)

        for trial in range(args.kills):
            mode = "delete" if trial % 2 else "keep"
            root = work / f"trial-{trial}"
            source, dest, data = root / "source", root / "dest", root / "data"
            shutil.copytree(photos, source)
            probe = Probe(args.build, data)
            extra = ["--delete"] if mode == "delete" else []
            run = probe.start("--source", str(source), "--dest", str(dest), *extra)
            until_filing(run, dest)
            time.sleep(rng.uniform(0, length))
            killed = run.poll() is None
            if killed:
                run.send_signal(signal.SIGKILL)
                figures["kills"] += 1
            run.communicate()
            resumes = 0
            while True:
                resume = probe.start("--resume", "--dest", str(dest))
                resumes += 1
                if rng.random() < 0.25 and resumes < 4:
                    until_filing(resume, dest)
                    time.sleep(rng.uniform(0, length / 2))
                    if resume.poll() is None:
                        resume.send_signal(signal.SIGKILL)
                        figures["killed resumes"] += 1
                resume.communicate()
                if resume.returncode == 1:  # no paused run left
                    break
                if resumes > 20:
                    break
            if resumes == 1 and not layout(dest) and killed:
                # Killed before the run began (while loading the classifier): there is nothing to
                # resume, and the user sorts again.
                probe.run("--source", str(source), "--dest", str(dest), *extra)
                figures["killed before the run began"] += 1
            figures["resumes"] += resumes - 1
            figures["trials"] += 1
            problems = check(dest, source_digests, reference, mode, source, data / "Trash")
            failures += outcome(f"trial {trial + 1:2d} {mode:6s} killed={killed} resumes={resumes - 1}", problems, root)

        for pair in range(args.pairs):
            root = work / f"pair-{pair}"
            source, dest, data = root / "source", root / "dest", root / "data"
            shutil.copytree(photos, source)
            probe = Probe(args.build, data)
            # In turn: the second run started once the first is filing, or both at once.
            runs = [probe.start("--source", str(source), "--dest", str(dest), "--delete")]
            if pair % 2 == 0:
                until_filing(runs[0], dest)
            runs.append(probe.start("--source", str(source), "--dest", str(dest), "--delete"))
            outcomes = []
            for r in runs:
                out, err = r.communicate()
                event = finished_event(out.decode(errors="replace"))
                outcomes.append((r.returncode, event.get("stopReason") if event else None))
            refused = sum(1 for code, reason in outcomes if code == 3 or reason == "fatalError")
            completed = sum(1 for code, reason in outcomes if code == 0 and reason == "completed")
            figures["refused"] += refused
            # Both may complete only one after the other: then the second found nothing left.
            problems = check(dest, source_digests, reference, "delete", source, data / "Trash")
            if completed == 0:
                problems.append("neither run completed")
            if pair % 2 == 0 and refused != 1:
                problems.append("the run started while another was filing was not refused")
            failures += outcome(f"pair {pair + 1}: outcomes {outcomes}, refused {refused}", problems, root)
    finally:
        if failures == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"failed trials kept in {work}")
    figures["failed"] = failures
    print("figures: " + ", ".join(f"{k} {v}" for k, v in figures.items()))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
