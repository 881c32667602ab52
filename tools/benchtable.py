#!/usr/bin/env python3
"""Runs the benchmarks of a release build and prints one table: figure, value,
goal, met?  Micro benchmarks come from the Google Benchmark executables in
BUILD/bench (their JSON output); start-up time, CPU share and peak RSS come from
the real executable run headless against the board simulator on loopback.

    tools/benchtable.py BUILD_DIR
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

STARTUP_RUNS = 5
JOURNEY_TIMEOUT_S = 120
SAMPLE_PERIOD_S = 0.02


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, goal, met):
        verdict = "-" if met is None else ("yes" if met else "NO")
        self.rows.append((figure, value, goal, verdict))

    def print(self):
        head = ("figure", "value", "goal", "met?")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(4)]
        line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def run_bench(exe):
    out = subprocess.run([exe, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def micro(build, table):
    asm = run_bench(os.path.join(build, "bench", "assembler_bench"))
    for name, label in (("BM_ReceivePass", "receive pass: ring, assembler, dispatch"),
                        ("BM_AssembleAndDecode", "frame assembler + answer decode")):
        mbs = asm[name]["bytes_per_second"] / 1e6
        table.add(label + " (MB/s, CPU time)", "%.0f" % mbs, ">= 100", mbs >= 100)

    ext = run_bench(os.path.join(build, "bench", "extract_bench"))
    extract, copy = ext["BM_ExtractImage/real_time"]["real_time"], ext["BM_PlainCopy/real_time"]["real_time"]
    ratio = extract / copy
    table.add("image extraction / plain copy (%.2f / %.2f ms)" % (extract, copy), "%.2f" % ratio, "<= 2", ratio <= 2)

    pty = run_bench(os.path.join(build, "bench", "pty_roundtrip_bench"))
    for arg, goal in ((50, True), (1, False)):
        b = pty["BM_CommandRoundTrip/%d/real_time" % arg]
        ratio = b["real_time"] / (b["wire_ms"] + arg)
        label = "command round trip %.1f ms / (wire %.2f ms + %d ms tick)" % (b["real_time"], b["wire_ms"], arg)
        if b.get("failures", 0):
            label += " [%d failed]" % b["failures"]
        table.add(label, "%.2f" % ratio, "<= 1.0" if goal else "-", ratio <= 1.0 if goal else None)


def copy_tool(build, work):
    """A copy of the tool, so its settings folder is this run's own."""
    tool = os.path.join(work, "KestrelFlashV103")
    shutil.copy(os.path.join(build, "app", "KestrelFlashV103"), tool)
    os.makedirs(os.path.join(work, "KestrelFlash"), exist_ok=True)
    return tool


def startup(build, table):
    times = []
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KF_STARTUP_PROBE="1")
        for _ in range(STARTUP_RUNS):
            t0 = time.monotonic_ns()
            out = subprocess.run([tool], env=env, capture_output=True, text=True, timeout=30).stdout
            m = re.search(r"first show at (\d+) ns", out)
            if not m:
                table.add("start-up to main window shown", "no show", "<= 0.3 s", False)
                return
            times.append((int(m.group(1)) - t0) / 1e9)
    best, median = min(times), statistics.median(times)
    table.add("start-up to main window shown (median of %d; best %.3f s)" % (STARTUP_RUNS, best),
              "%.3f s" % median, "<= 0.3 s", median <= 0.3)


def cpu_seconds(pid):
    """On-CPU time of every live thread of the process, in nanoseconds' resolution."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


class Sampler(threading.Thread):
    """Keeps the tool's latest CPU time and peak RSS while it lives."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.cpu, self.rss_kb, self.done = pid, 0.0, 0, False

    def sample(self):
        try:
            self.cpu, self.rss_kb = cpu_seconds(self.pid), max(self.rss_kb, peak_rss_kb(self.pid))
        except (OSError, AttributeError, ValueError):
            pass  # the process is ending
        return time.monotonic(), self.cpu

    def run(self):
        while not self.done:
            self.sample()
            time.sleep(SAMPLE_PERIOD_S)


# Phases of the line-mode log: (name, first line's mark, last line's mark).
PHASES = (("connection wait", "-> yes", "Connection:"),
          ("upload (uploader running)", "[INFO]: Starting on", "[INFO]: Success"),
          ("report wait, restart, version read", "[INFO]: Success", "DLK-ROMVer"))


def journey(build, table, paced):
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        settings = os.path.join(work, "KestrelFlash")
        ip = "127.%d.%d.1" % (os.getpid() % 250 + 1, int(time.time()) % 250 + 1)
        sim_log = open(os.path.join(work, "sim.log"), "w+")
        sim = subprocess.Popen([os.path.join(build, "sim", "kestrel-sim"), "--settings=" + settings, "--com=7",
                                "--ip=" + ip], stdout=sim_log, stderr=subprocess.STDOUT)
        try:
            for _ in range(100):
                if "registered" in open(sim_log.name).read():
                    break
                time.sleep(0.1)
            run_journey(build, tool, table, paced)
        finally:
            sim.terminate()
            sim.wait()


def run_journey(build, tool, table, paced):
    uploader = os.path.join(build, "sim", "kf-espota")
    env = dict(os.environ)
    if paced:
        env["KF_PACED_UPLOADER"] = uploader
        uploader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "paced_uploader.py")
    args = [tool, "--headless", "--yes", "--port", "COM7", "--uploader", uploader]
    t0 = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    sampler = Sampler(proc.pid)
    sampler.start()
    marks, lines = [], []
    timer = threading.Timer(JOURNEY_TIMEOUT_S, proc.kill)
    timer.start()
    for line in proc.stdout:
        marks.append((line,) + sampler.sample())
        lines.append(line)
    sampler.done = True
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    wall = time.monotonic() - t0
    ok = os.waitstatus_to_exitcode(status) == 0
    if not ok:
        sys.stderr.write("".join(lines))
    if paced:
        phase_share(table, marks, PHASES[1], " at a radio's pace")
        return
    for phase in PHASES:
        phase_share(table, marks, phase, "")
    share = 100 * sampler.cpu / wall
    table.add("CPU share, whole journey (%.0f ms CPU in %.2f s%s)" % (1000 * sampler.cpu, wall, "" if ok else ", FAILED"),
              "%.1f %%" % share, "-", None)
    rss_mb = sampler.rss_kb / 1024
    table.add("peak RSS of the tool over the journey (with uploader child: %.0f MB)" % (usage.ru_maxrss / 1024),
              "%.1f MB" % rss_mb, "<= 60 MB", rss_mb <= 60)


def phase_share(table, marks, phase, note):
    name, first, last = phase
    name += note
    start = next((m for m in marks if first in m[0]), None)
    end = next((m for m in marks if start and m[1] >= start[1] and m is not start and last in m[0]), None)
    if not (start and end):
        table.add("CPU share, " + name, "not seen", "<= 5 %", False)
        return
    cpu, wall = end[2] - start[2], end[1] - start[1]
    share = 100 * cpu / wall
    table.add("CPU share, %s (%.0f ms CPU in %.2f s)" % (name, 1000 * cpu, wall), "%.1f %%" % share, "<= 5 %",
              share <= 5)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    table = Table()
    micro(build, table)
    startup(build, table)
    journey(build, table, paced=False)
    journey(build, table, paced=True)
    table.print()


if __name__ == "__main__":
    main()
