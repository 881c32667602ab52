#!/usr/bin/env python3
"""Runs the benchmarks of a release build and prints one table: figure, value,
goal, met?  Micro benchmarks come from the Google Benchmark executables in
BUILD/bench (their JSON output); start-up time, CPU share, peak RSS, the
journey's own overhead, the gaps between the board's answers and the next
commands, the close and the upload's throughput come from the real executable
run headless against the board simulator on loopback, several times; each
such figure shows its spread (min / median / max over the runs). A second
table breaks one update run down into its parts.

With KF_PUBLIC_ESPOTA naming a copy of the public uploader (a Python script),
the uploads are also compared with it, run alone against the same receiver.

    tools/benchtable.py BUILD_DIR
"""
import contextlib
import glob
import json
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

STARTUP_RUNS = 7
JOURNEY_RUNS = 3
JOURNEY_TIMEOUT_S = 120
SAMPLE_PERIOD_S = 0.02
EXTRACT_REPETITIONS = 5
CP_RUNS = 15
TCP_COPY_RUNS = 5
TCP_BLOCK = 65536
UPLOAD_ALONE_RUNS = 5
PACED_RUNS = 3
UPLOAD_PASSWORD = "KW5ZRN4072"
# The board's update-mode command as the tool sends it (selector 2, with the flag).
OTA_MODE_FRAME = bytes.fromhex("020045030B0201035B0D")
# The simulated board's own times, set explicitly so that the journey's
# overhead can be told from them: the PC joins its access point 1.5 s after
# the update mode starts, and a restart keeps it silent for 0.8 s.
JOIN_S, RESTART_S = 1.5, 0.8
BOARD_OPTIONS = ["--join-delay=%d" % (JOIN_S * 1000), "--restart-delay=%d" % (RESTART_S * 1000)]
# Identification pauses twice for 1 s after the board's restart (once after
# the restart, once before the parameters are read): fixed, they protect a
# board that is starting; counted with the board's time.
FIXED_PAUSES_S = 2.0
# A radio's pace for the paced uploads: real boards take 100-200 KB/s; the
# faster pace leaves the uploader's own cost per block a larger share.
PACE_KBPS = 400
# A board as a real one takes an upload: its flash writes a 4 KB sector in
# 30 ms and reads nothing meanwhile, what it sends back comes 4 ms late (the
# radio's round trip), and its network stack holds 5.7 KB. Stop-and-wait pays
# four late answers a sector on top of the flash; a stream pays the flash.
REAL_BOARD = ["--sector-time=30", "--answer-delay=4", "--receive-window=5744"]
REAL_BOARD_RUNS = 3
# kf-espota streams; "blocks" is kf-espota sending block by block, as the
# public uploader does.
UPLOADERS = ("ours", "blocks", "public")


def spread(values, unit="", scale=1.0, digits=3):
    """"min / median / max" of values, e.g. for a label."""
    f = "%%.%df%s" % (digits, unit)
    v = sorted(x * scale for x in values)
    return " / ".join(f % x for x in (v[0], statistics.median(v), v[-1]))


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


def run_bench(exe, *args):
    return {b["name"]: b for b in run_bench_list(exe, *args)}


def run_bench_list(exe, *args):
    """Every entry of the benchmark's output, repetitions one by one."""
    out = subprocess.run([exe, "--benchmark_format=json", *args], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def micro(build, table):
    asm = run_bench(os.path.join(build, "bench", "assembler_bench"))
    for name, label in (("BM_ReceivePass", "receive pass: ring, assembler, dispatch"),
                        ("BM_AssembleAndDecode", "frame assembler + answer decode")):
        mbs = asm[name]["bytes_per_second"] / 1e6
        table.add(label + " (MB/s, CPU time)", "%.0f" % mbs, ">= 100", mbs >= 100)

    extraction(build, table)

    pty = run_bench(os.path.join(build, "bench", "pty_roundtrip_bench"))
    for arg, goal in ((50, True), (1, False)):
        b = pty["BM_CommandRoundTrip/%d/real_time" % arg]
        ratio = b["real_time"] / (b["wire_ms"] + arg)
        label = "command round trip %.1f ms / (wire %.2f ms + %d ms tick)" % (b["real_time"], b["wire_ms"], arg)
        if b.get("failures", 0):
            label += " [%d failed]" % b["failures"]
        table.add(label, "%.2f" % ratio, "<= 1.0" if goal else "-", ratio <= 1.0 if goal else None)


def timed_runs(args, runs):
    """Wall times of a few runs of a command, in seconds."""
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        times.append(time.monotonic() - t0)
    return times


def extraction(build, table):
    # All write to the disk, whose speed on a shared machine varies from one
    # second to the next: the medians of a few repetitions are compared.
    ext = run_bench_list(os.path.join(build, "bench", "extract_bench"),
                         "--benchmark_repetitions=%d" % EXTRACT_REPETITIONS)
    runs = lambda name: [b["real_time"] for b in ext
                         if b["name"].startswith(name + "/") and b.get("run_type") == "iteration"]
    extract = runs("BM_ExtractImage")
    for name, what in (("BM_PlainCopy", "a read/write loop, 128 KiB blocks"),
                       ("BM_CpCopy", "cp's own calls: FICLONE, copy_file_range")):
        copy = runs(name)
        ratio = statistics.median(extract) / statistics.median(copy)
        table.add("image extraction / %s (ms over %d: extraction %s; copy %s)"
                  % (what, EXTRACT_REPETITIONS, spread(extract, digits=2), spread(copy, digits=2)),
                  "%.2f" % ratio, "<= 2", ratio <= 2)
    # The real command on the same bytes. Its process start is not the copy:
    # `cp --version` (the same program and libraries, no copy) is taken off.
    with tempfile.TemporaryDirectory() as work:
        image = glob.glob(os.path.join(build, "resources", "firmware", "*"))[0]
        source, target = os.path.join(work, "UOf.bin"), os.path.join(work, "copy.bin")
        shutil.copy(image, source)
        cp, bare = [], []
        for _ in range(CP_RUNS):
            with contextlib.suppress(FileNotFoundError):
                os.remove(target)
            cp += timed_runs(["cp", source, target], 1)
            bare += timed_runs(["cp", "--version"], 1)
    # On this machine the process start scatters by tens of milliseconds, far
    # more than the copy's half a millisecond: information only, the goal is
    # on the row above, which makes the same calls in one process.
    copy_ms = 1000 * (statistics.median(cp) - statistics.median(bare))
    table.add("the `cp` command on the same bytes less `cp --version` (ms over %d: cp %s, cp --version %s)"
              % (CP_RUNS, spread(cp, scale=1000, digits=2), spread(bare, scale=1000, digits=2)),
              "%.2f ms" % copy_ms, "-", None)


def copy_tool(build, work):
    """A copy of the tool, so its settings folder is this run's own."""
    tool = os.path.join(work, "KestrelFlashV103")
    shutil.copy(os.path.join(build, "app", "KestrelFlashV103"), tool)
    os.makedirs(os.path.join(work, "KestrelFlash"), exist_ok=True)
    return tool


def first_show_s(program, env):
    t0 = time.monotonic_ns()
    out = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30).stdout
    m = re.search(r"first show at (\d+) ns", out)
    return (int(m.group(1)) - t0) / 1e9 if m else None


def startup(build, table):
    """The tool and a bare Qt window, started the same way in turns: from just
    before the process starts to the first show of the main window."""
    tool_times, bare_times = [], []
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        bare = os.path.join(build, "bench", "bare_window")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KF_STARTUP_PROBE="1")
        for _ in range(STARTUP_RUNS):
            tool_times.append(first_show_s(tool, env))
            bare_times.append(first_show_s(bare, env))
    if None in tool_times or None in bare_times:
        table.add("start-up to main window shown", "no show", "<= 0.3 s", False)
        return
    median = statistics.median(tool_times)
    table.add("start-up to main window shown (s over %d: %s)" % (STARTUP_RUNS, spread(tool_times)),
              "%.3f s" % median, "<= 0.3 s", median <= 0.3)
    ratio = median / statistics.median(bare_times)
    table.add("start-up / a bare Qt window started the same way (s over %d: %s)" % (STARTUP_RUNS, spread(bare_times)),
              "%.2f" % ratio, "-", None)


def tool_environment(**extra):
    """The tool's environment: its own choice of platform for the line mode."""
    env = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    env.update(extra)
    return env


def line_mode_args(build, tool):
    """The headless run of a copy of the tool, with the bundled uploader: a
    start without any uploader ends before it talks to the board."""
    return [tool, "--headless", "--yes", "--verbose", "--port", "COM7",
            "--uploader", os.path.join(build, "sim", "kf-espota")]


def tool_first_frame_s(build, tool):
    """Process start to the headless tool's dump of its first frame; the run
    is ended there."""
    t0 = time.monotonic()
    proc = subprocess.Popen(line_mode_args(build, tool), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=tool_environment())
    at = None
    for line in proc.stdout:
        if line.startswith("02 00 45 "):
            at = time.monotonic() - t0
            break
    proc.kill()
    proc.wait()
    return at


def first_frame(build, table):
    """The headless tool and a bare Qt Widgets + QSerialPort program, started
    in turns against the same simulated board: from just before the process
    starts to its first frame."""
    tool_times, bare_times = [], []
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        with simulator(build, work, "registered", BOARD_OPTIONS) as (ip, sim_log):
            m = re.search(r"board on (\S+)", sim_log)
            bare = os.path.join(build, "bench", "bare_serial")
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            for _ in range(STARTUP_RUNS):
                tool_times.append(tool_first_frame_s(build, tool))
                t0 = time.monotonic_ns()
                out = subprocess.run([bare, m.group(1)], env=env, capture_output=True, text=True, timeout=30).stdout
                shown = re.search(r"first frame at (\d+) ns", out)
                bare_times.append((int(shown.group(1)) - t0) / 1e9 if shown else None)
    if None in tool_times or None in bare_times:
        table.add("start-up to the first frame (headless)", "no frame", "<= 3x bare", False)
        return
    ratio = statistics.median(tool_times) / statistics.median(bare_times)
    table.add("start-up to the first frame, headless / a bare Qt Widgets + QSerialPort program (s over %d: %s; bare %s)"
              % (STARTUP_RUNS, spread(tool_times), spread(bare_times)), "%.2f" % ratio, "<= 3", ratio <= 3)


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
PHASES = (("identification: the probe's window, restart pauses", "OK: GetDLKMode", "Find QS7 DLK"),
          ("connection wait", "-> yes", "Connection:"),
          ("upload (uploader running)", "[INFO]: Starting on", "[INFO]: Success"),
          ("report wait, restart, version read", "[INFO]: Success", "DLK-ROMVer"))
UPLOAD_PHASE = PHASES[2]


@contextlib.contextmanager
def simulator(build, work, ready_mark, options=()):
    """A board simulator with its update receiver on a loopback address of this
    run; yields that address and the simulator's log once ready_mark is in it."""
    settings = os.path.join(work, "KestrelFlash")
    os.makedirs(settings, exist_ok=True)
    ip = "127.%d.%d.1" % (os.getpid() % 250 + 1, int(time.time()) % 250 + 1)
    sim_log = open(os.path.join(work, "sim.log"), "w+")
    sim = subprocess.Popen([os.path.join(build, "sim", "kestrel-sim"), "--settings=" + settings, "--com=7",
                            "--ip=" + ip, *options], stdout=sim_log, stderr=subprocess.STDOUT)
    try:
        for _ in range(100):
            if ready_mark in open(sim_log.name).read():
                break
            time.sleep(0.1)
        yield ip, open(sim_log.name).read()
    finally:
        sim.terminate()
        sim.wait()


def journey(build, options=()):
    """A whole headless journey against a fresh simulated board; returns what
    run_journey returns."""
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        with simulator(build, work, "registered", BOARD_OPTIONS + list(options)):
            return run_journey(build, tool)


def run_journey(build, tool):
    """Runs the tool once, verbose, so that every frame it sends and takes is
    on its log. Returns a dict: the log lines with their times and the tool's
    CPU time then ("marks"), the run's wall time from just before the process
    started to its end ("wall"), its exit ("ok"), the uploader's own start and
    end on the same clock ("upload", or None), and the peak RSS figures."""
    uploader = os.path.join(build, "sim", "kf-espota")
    wrapper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "timed_uploader.sh")
    times_file = os.path.join(os.path.dirname(tool), "upload-times")
    env = {"KF_TIMED_UPLOADER": uploader, "KF_UPLOAD_TIMES": times_file}
    # The tool takes an uploader only under an uploader's name.
    uploader = os.path.join(os.path.dirname(tool), "bench-uploader", "espota")
    os.makedirs(os.path.dirname(uploader), exist_ok=True)
    if os.path.lexists(uploader):
        os.remove(uploader)
    os.symlink(os.path.abspath(wrapper), uploader)
    args = [tool, "--headless", "--yes", "--port", "COM7", "--uploader", uploader, "--verbose"]
    t0 = time.monotonic()
    wall_clock_offset = time.time() - t0
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=tool_environment(**env))
    sampler = Sampler(proc.pid)
    sampler.start()
    marks = []
    timer = threading.Timer(JOURNEY_TIMEOUT_S, proc.kill)
    timer.start()
    for line in proc.stdout:
        marks.append((line,) + sampler.sample())
    sampler.done = True
    _, status, usage = os.wait4(proc.pid, 0)
    end = time.monotonic()
    timer.cancel()
    ok = os.waitstatus_to_exitcode(status) == 0
    if not ok:
        sys.stderr.write("".join(m[0] for m in marks))
    try:
        with open(times_file) as f:
            upload = [float(t) - wall_clock_offset for t in f.read().split()]
    except OSError:
        upload = []
    return {"marks": [(line, t - t0, cpu) for line, t, cpu in marks], "wall": end - t0, "end": end - t0, "ok": ok,
            "cpu": sampler.cpu, "rss_kb": sampler.rss_kb, "rss_child_kb": usage.ru_maxrss,
            "upload": [u - t0 for u in upload] if len(upload) == 2 else None}


def pulled_cable(build, table):
    """The cable pulled during the probe: the simulator closes its side of the
    line when the first mode query arrives. Time from sending that query (the
    tool's own dump of it) to the tool's message, and the tool's CPU time."""
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        with simulator(build, work, "registered", ["--unplug=0x00"]):
            proc = subprocess.Popen(line_mode_args(build, tool),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=tool_environment())
            timer = threading.Timer(JOURNEY_TIMEOUT_S, proc.kill)
            timer.start()
            sent = told = None
            for line in proc.stdout:
                if sent is None and line.startswith("02 00 45 01 00"):
                    sent = time.monotonic()
                if told is None and "I/Fボードとの接続が切れました" in line:
                    told = time.monotonic()
            _, _, usage = os.wait4(proc.pid, 0)
            timer.cancel()
    if sent is None or told is None:
        table.add("cable pulled during the probe: pull to message", "not seen", "<= 3 s", False)
        return
    cpu = usage.ru_utime + usage.ru_stime
    table.add("cable pulled during the probe: pull to message", "%.3f s" % (told - sent), "<= 3 s", told - sent <= 3)
    table.add("cable pulled during the probe: the tool's CPU time (whole run)", "%.2f s" % cpu, "<= 1 s", cpu <= 1)


def find_line(marks, text, after):
    """Index of the first line at or after index `after` that holds text, or None."""
    if after is None:
        return None
    return next((i for i in range(after, len(marks)) if text in marks[i][0]), None)


# The parts of the update run in the verbose log, each from one line to a later
# one, and what each counts as: the tool's own time, or a wait that the board
# or the protocol sets, the user's prompt, or the uploader's own run.
TOOL, WAIT, PROMPT, UPLOADER = "tool", "board's wait", "prompt", "uploader"


def update_run_parts(marks, upload):
    """[(part, seconds, kind)] of the update run, or None when a line is missing."""
    ip = find_line(marks, "IP  : ", 0)
    start = ip - 1 if ip else None  # the access-point query, logged as it is sent
    prompt = find_line(marks, "パソコンを以下のWi-Fiアクセスポイント", ip)
    yes = find_line(marks, "-> yes", prompt)
    joined = find_line(marks, "Connection: ", yes)
    report = find_line(marks, "OK: Program Update", joined)
    version = find_line(marks, "DLK-ROMVer : ", report)
    end = find_line(marks, "OK:ファームウェア書き込みが正常に完了しました。", version)
    if None in (start, prompt, yes, joined, report, version, end) or not upload:
        return None
    # After the restart the board is silent for a while: the model-name query
    # is repeated until it answers; the last query sent is the one answered.
    asked = find_line(marks, "機種名（ModelName）の取得", report)
    if asked is None or asked > version:
        return None
    restarting = asked
    while (nxt := find_line(marks, "機種名（ModelName）の取得", restarting + 1)) is not None and nxt < version:
        restarting = nxt
    t = lambda i: marks[i][1]
    cuts = (("access-point query, update-mode command", t(start), t(prompt), TOOL),
            ("prompt to join the access point", t(prompt), t(yes), PROMPT),
            ("connection wait: a poll every 50 ms until the board reports the PC joined", t(yes), t(joined), WAIT),
            ("image extraction, progress window, uploader started", t(joined), upload[0], TOOL),
            ("uploader's run, its own start to its end", upload[0], upload[1], UPLOADER),
            ("uploader's end seen, the board's report taken", upload[1], t(report), TOOL),
            ("restart command", t(report), t(asked), TOOL),
            ("restart: the model-name query repeated until the board is back", t(asked), t(restarting), WAIT),
            ("version read, mode restore, result, final lines", t(restarting), t(end), TOOL))
    return [(name, b - a, kind) for name, a, b, kind in cuts]


def answer_gaps(marks):
    """Seconds from each answer of the board to the tool's next command, where
    nothing but the tool stands between them: not after a restart's answer
    (a fixed pause or the board's restart follows), not before a repeat of the
    same command (a poll that waits by design), not across the upload."""
    gaps, last_command = [], None
    pending = None  # (time, sub-command) of the last answer not yet followed
    for line, t, _ in marks:
        if "[INFO]:" in line:
            pending = None  # the uploader runs: the next command waits for its end
        elif line.startswith("RX:02 00 30 "):
            pending = (t, line.split()[4])
        elif line.startswith("02 00 45 "):
            command = line.split()[4:]
            if pending and pending[1] != "0A" and command != last_command:
                gaps.append(t - pending[0])
            pending, last_command = None, command
    return gaps


def journey_rows(table, runs):
    """The figures of the loopback journeys, each with its spread."""
    good = [r for r in runs if r["ok"] and r["upload"]]
    n = len(runs)
    if not good:
        table.add("journey (%d runs)" % n, "all FAILED", "-", False)
        return None
    # The board's own time: its answers (at once here, and a pseudo-terminal
    # does not pace the bytes), the join, the restart after the upload, the
    # fixed pauses after identification's restart, and the upload.
    for r in good:
        r["uploader_s"] = r["upload"][1] - r["upload"][0]
        r["board_s"] = FIXED_PAUSES_S + JOIN_S + RESTART_S + r["uploader_s"]
        r["overhead_s"] = r["wall"] - r["board_s"]
        first = next(i for i, m in enumerate(r["marks"]) if m[0].startswith("02 00 45 "))
        r["startup_s"] = r["marks"][first][1]
        done = find_line(r["marks"], "OK:ファームウェア書き込みが正常に完了しました。", 0)
        r["close_s"] = r["end"] - r["marks"][done][1] if done is not None else None
    col = lambda key: [r[key] for r in good]
    failed = "" if len(good) == n else ", %d FAILED" % (n - len(good))
    overhead = col("overhead_s")
    table.add("journey: whole run less the board's time, start-up included (s over %d%s: whole %s, board's %s)"
              % (len(good), failed, spread(col("wall"), digits=2), spread(col("board_s"), digits=2)),
              "%.2f s" % statistics.median(overhead), "<= 0.2 s (max)", max(overhead) <= 0.2)
    table.add("journey: the same less the start-up to the first frame (s: %s; start-up %s)"
              % (spread([o - s for o, s in zip(overhead, col("startup_s"))]), spread(col("startup_s"))),
              "%.2f s" % statistics.median([o - s for o, s in zip(overhead, col("startup_s"))]), "-", None)
    closes = [c for c in col("close_s") if c is not None]
    if closes:
        table.add("close after a good run: last line to the process's end (s over %d: %s)"
                  % (len(closes), spread(closes)), "%.3f s" % statistics.median(closes), "<= 0.3 s",
                  max(closes) <= 0.3)
    gaps = [g for r in good for g in answer_gaps(r["marks"])]
    if gaps:
        median = statistics.median(gaps) * 1000
        table.add("board's answer to the tool's next command (ms over %d gaps: %s)"
                  % (len(gaps), spread(gaps, scale=1000, digits=1)), "%.1f ms" % median, "< 10 ms", median < 10)
    for phase in PHASES:
        shares = [s for s in (phase_share(r["marks"], phase) for r in good) if s]
        if len(shares) < len(good):
            table.add("CPU share, " + phase[0], "not seen", "<= 5 %", False)
            continue
        pct = [100 * cpu / wall for cpu, wall in shares]
        label = "CPU share, %s (%% over %d: %s; %s s)" % (phase[0], len(pct), spread(pct, digits=1),
                                                         spread([w for _, w in shares], digits=2))
        if phase is UPLOAD_PHASE:
            # On loopback the uploader runs flat out for a few tens of ms: no
            # wait, and the share of so short a window is the tool's handling
            # of the uploader's dozen lines. The goal is on the uploads a
            # board paces (below); here the CPU time itself is shown.
            table.add(label + ", the tool's CPU %s ms" % spread([c for c, _ in shares], scale=1000, digits=1),
                      "%.1f %%" % max(pct), "-", None)
            continue
        table.add(label, "%.1f %%" % max(pct), "<= 5 % (max)", max(pct) <= 5)
    whole = [100 * r["cpu"] / r["wall"] for r in good]
    table.add("CPU share, whole journey, start-up and upload included (%% over %d: %s)"
              % (len(whole), spread(whole, digits=1)), "%.1f %%" % statistics.median(whole), "-", None)
    rss = [r["rss_kb"] / 1024 for r in good]
    table.add("peak RSS of the tool over the journey (MB over %d: %s; with the uploader child %s)"
              % (len(rss), spread(rss, digits=1), spread(col("rss_child_kb"), scale=1 / 1024, digits=1)),
              "%.1f MB" % max(rss), "<= 60 MB", max(rss) <= 60)
    # The run whose overhead is the median is shown part by part.
    middle = sorted(good, key=lambda r: r["overhead_s"])[len(good) // 2]
    return update_run_parts(middle["marks"], middle["upload"]), good


def print_parts(parts):
    if not parts:
        return
    print()
    print("The update run, part by part (seconds; \"tool\" parts make the overhead above):")
    width = max(len(name) for name, _, _ in parts)
    for name, t, kind in parts:
        print("  %s  %6.3f  %s" % (name.ljust(width), t, kind))


def tcp_copy_s(nbytes):
    """Best time of a few plain copies of nbytes from one loopback socket to another."""
    data = bytes(nbytes)
    times = []
    for _ in range(TCP_COPY_RUNS):
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            got = []
            def receive():
                conn, _ = server.accept()
                with conn:
                    n = 0
                    while n < nbytes and (block := conn.recv(TCP_BLOCK)):
                        n += len(block)
                got.append((n, time.monotonic()))
            receiver = threading.Thread(target=receive)
            receiver.start()
            t0 = time.monotonic()
            with socket.create_connection(server.getsockname()) as client:
                client.sendall(data)
                receiver.join()
            if got[0][0] == nbytes:
                times.append(got[0][1] - t0)
    return min(times) if times else None


def upload_size(marks):
    m = next((re.search(r"Upload size: (\d+)", line) for line, _, _ in marks if "Upload size:" in line), None)
    return int(m.group(1)) if m else None


def uploader_command(build, which, ip, image):
    """The same arguments as the tool gives, for our uploader or the public one."""
    common = ["-i", ip, "-I", "127.0.0.1", "-p", "3232", "--auth=" + UPLOAD_PASSWORD, "-r", "-f", image]
    if which == "ours":
        return [os.path.join(build, "sim", "kf-espota")] + common
    if which == "blocks":
        return [os.path.join(build, "sim", "kf-espota")] + common + ["--block-by-block"]
    return [sys.executable, os.environ["KF_PUBLIC_ESPOTA"]] + common


def uploads_alone(build, image, which, runs, options=()):
    """{which: [seconds]} of runs of each uploader, taking turns, on its own
    against one simulated board put into its update mode directly over its
    line before each run: no tool."""
    times = {w: [] for w in which}
    with tempfile.TemporaryDirectory() as work:
        with simulator(build, work, "board on", list(options)) as (ip, sim_log):
            m = re.search(r"board on (\S+)", sim_log)
            if not m:
                return times
            line = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
            try:
                tty.setraw(line)
                for _ in range(runs):
                    for w in which:
                        os.write(line, OTA_MODE_FRAME)
                        if not select.select([line], [], [], 2)[0]:
                            return times
                        os.read(line, 1024)  # the board's acknowledgement: its receiver is up
                        t0 = time.monotonic()
                        run = subprocess.run(uploader_command(build, w, ip, image), capture_output=True)
                        if run.returncode == 0:
                            times[w].append(time.monotonic() - t0)
                        else:
                            sys.stderr.write("%s uploader failed:\n%s\n" % (w, run.stderr.decode(errors="replace")))
            finally:
                os.close(line)
    return times


def throughput_rows(table, label, alone, in_tool, goal):
    """Rows comparing upload times: ours (streamed and block by block) alone,
    ours in the tool, each against the public uploader alone. Throughput
    ratios: the public uploader's median time over ours."""
    ours, blocks, public = alone.get("ours", []), alone.get("blocks", []), alone.get("public", [])
    if ours:
        table.add("upload %s: kf-espota alone, streamed (s over %d: %s)" % (label, len(ours), spread(ours)),
                  "%.3f s" % statistics.median(ours), "-", None)
    if blocks:
        table.add("upload %s: kf-espota alone, --block-by-block (s over %d: %s)" % (label, len(blocks), spread(blocks)),
                  "%.3f s" % statistics.median(blocks), "-", None)
    if not public:
        table.add("upload %s: the public uploader alone" % label,
                  "not run" if "KF_PUBLIC_ESPOTA" not in os.environ else "FAILED",
                  "set KF_PUBLIC_ESPOTA" if "KF_PUBLIC_ESPOTA" not in os.environ else "-", None)
        if ours and blocks:
            r = statistics.median(blocks) / statistics.median(ours)
            table.add("upload %s, throughput: streamed / block by block" % label, "%.2f" % r, "-", None)
        return
    p = statistics.median(public)
    table.add("upload %s: the public uploader alone (s over %d: %s)" % (label, len(public), spread(public)),
              "%.3f s" % p, "-", None)
    if ours:
        r = p / statistics.median(ours)
        table.add("upload %s, throughput: kf-espota streamed / public alone" % label, "%.2f" % r,
                  ">= %.2f" % goal, r >= goal)
    if blocks:
        r = p / statistics.median(blocks)
        table.add("upload %s, throughput: kf-espota block by block / public alone" % label, "%.2f" % r, "-", None)
    if in_tool:
        r = p / statistics.median(in_tool)
        table.add("upload %s, throughput: in the tool (kf-espota's run, s over %d: %s) / public alone"
                  % (label, len(in_tool), spread(in_tool)), "%.2f" % r, ">= 1.00", r >= 1.0)


def throughput(build, table, good, paced):
    size = upload_size(good[0]["marks"]) if good else None
    image = glob.glob(os.path.join(build, "resources", "firmware", "*"))
    if not size or len(image) != 1:
        table.add("upload throughput", "not seen", "-", None)
        return
    uploads = [r["uploader_s"] for r in good]
    copy = tcp_copy_s(size)
    table.add("upload in the tool / raw loopback TCP copy (%.1f / %.0f MB/s)"
              % (size / statistics.median(uploads) / 1e6, size / copy / 1e6),
              "%.3f" % (copy / statistics.median(uploads)), "-", None)
    which = [w for w in UPLOADERS if w != "public" or "KF_PUBLIC_ESPOTA" in os.environ]
    # Never slower than the public uploader with any board; with a board
    # like a real one, the stream's gain (the flash alone bounds it near 1.55).
    throughput_rows(table, "on loopback", uploads_alone(build, image[0], which, UPLOAD_ALONE_RUNS), uploads, 1.0)
    paced_in_tool = [r["upload"][1] - r["upload"][0] for r in paced if r["ok"] and r["upload"]]
    throughput_rows(table, "at %d KB/s" % PACE_KBPS,
                    uploads_alone(build, image[0], which, PACED_RUNS, ["--upload-rate=%d" % PACE_KBPS]),
                    paced_in_tool, 1.0)
    throughput_rows(table, "to a board like a real one (30 ms a 4 KB sector, answers 4 ms late, 5.7 KB window)",
                    uploads_alone(build, image[0], which, REAL_BOARD_RUNS, REAL_BOARD), [], 1.4)


def phase_share(marks, phase):
    """(CPU seconds, wall seconds) of a phase of one run, or None."""
    name, first, last = phase
    start = next((m for m in marks if first in m[0]), None)
    end = next((m for m in marks if start and m[1] >= start[1] and m is not start and last in m[0]), None)
    if not (start and end) or end[1] <= start[1]:
        return None
    return end[2] - start[2], end[1] - start[1]


def paced_rows(table, paced, what):
    """The CPU share of the upload in journeys whose board paces the upload."""
    good = [r for r in paced if r["ok"]]
    shares = [s for s in (phase_share(r["marks"], UPLOAD_PHASE) for r in good) if s]
    if not shares:
        table.add("CPU share, upload " + what, "not seen", "<= 5 %", False)
        return
    pct = [100 * cpu / wall for cpu, wall in shares]
    table.add("CPU share, upload %s (%% over %d: %s; %s s)"
              % (what, len(pct), spread(pct, digits=1), spread([w for _, w in shares], digits=2)),
              "%.1f %%" % max(pct), "<= 5 % (max)", max(pct) <= 5)


def record(build, table, runs):
    """What the production record adds to a board's run (records.csv alone,
    the line's server up and away), against the journeys' median wall time;
    the outbox's send rate once a server away for an hour is back."""
    rec = run_bench_list(os.path.join(build, "bench", "record_bench"))
    journey_s = sorted(r["wall"] for r in runs if r["ok"])
    journey_s = journey_s[len(journey_s) // 2] if journey_s else None
    for mode, label in (("csv_only", "records.csv alone"), ("server_up", "server up"),
                        ("server_away", "server away")):
        reps = [b for b in rec if b["name"].startswith("recordRun/%s/" % mode) and b.get("run_type") == "iteration"]
        if not reps or any(b.get("error_occurred") for b in reps):
            table.add("record per board, %s" % label, "skipped", "< 5 ms", None)
            continue
        ms = sorted(b["real_time"] for b in reps)
        median = ms[len(ms) // 2]
        table.add("record per board, %s (ms over %d x %d boards: %s)" % (label, len(ms), reps[0]["iterations"],
                  " / ".join("%.3f" % m for m in ms)), "%.3f ms" % median, "< 5 ms", median < 5)
        if journey_s and mode != "csv_only":
            share = median / 1000 / journey_s * 100
            table.add("record per board, %s / the journey's %.2f s" % (label, journey_s), "%.3f %%" % share, "< 1 %",
                      share < 1)
    sends = [b for b in rec if b["name"].startswith("BM_SendAfterAnHourAway") and b.get("run_type") == "iteration"]
    if sends and not any(b.get("error_occurred") for b in sends):
        rates = sorted(b["rows_per_second"] for b in sends)
        table.add("outbox after an hour away: 600 rows sent (rows/s over %d: %s)" % (
            len(rates), " / ".join("%.0f" % r for r in rates)), "%.0f rows/s" % rates[len(rates) // 2], "-", None)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    table = Table()
    micro(build, table)
    startup(build, table)
    first_frame(build, table)
    pulled_cable(build, table)
    runs = [journey(build) for _ in range(JOURNEY_RUNS)]
    parts, good = journey_rows(table, runs) or (None, [])
    record(build, table, runs)
    paced = [journey(build, ["--upload-rate=%d" % PACE_KBPS])]
    paced_rows(table, paced, "at %d KB/s, the board pacing it" % PACE_KBPS)
    paced_rows(table, [journey(build, REAL_BOARD)], "to a board like a real one")
    throughput(build, table, good, paced)
    table.print()
    print_parts(parts)


if __name__ == "__main__":
    main()
