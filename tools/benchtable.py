#!/usr/bin/env python3
"""Runs the benchmarks of a release build and prints one table: figure, value,
goal, met?  Micro benchmarks come from the Google Benchmark executables in
BUILD/bench (their JSON output); start-up time, CPU share, peak RSS, the update
run's own overhead and the upload's throughput come from the real executable run
headless against the board simulator on loopback. A second table breaks the
update run down into its parts.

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

STARTUP_RUNS = 5
JOURNEY_TIMEOUT_S = 120
SAMPLE_PERIOD_S = 0.02
EXTRACT_REPETITIONS = 5
TCP_COPY_RUNS = 5
TCP_BLOCK = 65536
UPLOAD_ALONE_RUNS = 3
UPLOAD_PASSWORD = "KW5ZRN4072"
# The board's update-mode command as the tool sends it (selector 2, with the flag).
OTA_MODE_FRAME = bytes.fromhex("020045030B0201035B0D")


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
    out = subprocess.run([exe, "--benchmark_format=json", *args], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def micro(build, table):
    asm = run_bench(os.path.join(build, "bench", "assembler_bench"))
    for name, label in (("BM_ReceivePass", "receive pass: ring, assembler, dispatch"),
                        ("BM_AssembleAndDecode", "frame assembler + answer decode")):
        mbs = asm[name]["bytes_per_second"] / 1e6
        table.add(label + " (MB/s, CPU time)", "%.0f" % mbs, ">= 100", mbs >= 100)

    # Both write to the disk, whose speed on a shared machine varies from one
    # second to the next: the medians of a few repetitions are compared.
    ext = run_bench(os.path.join(build, "bench", "extract_bench"), "--benchmark_repetitions=%d" % EXTRACT_REPETITIONS)
    extract = ext["BM_ExtractImage/real_time_median"]["real_time"]
    copy = ext["BM_PlainCopy/real_time_median"]["real_time"]
    ratio = extract / copy
    table.add("image extraction / plain copy (medians of %d: %.2f / %.2f ms)" % (EXTRACT_REPETITIONS, extract, copy),
              "%.2f" % ratio, "<= 2", ratio <= 2)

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
PHASES = (("identification: the probe's window, restart pauses", "OK: GetDLKMode", "Find QS7 DLK"),
          ("connection wait", "-> yes", "Connection:"),
          ("upload (uploader running)", "[INFO]: Starting on", "[INFO]: Success"),
          ("report wait, restart, version read", "[INFO]: Success", "DLK-ROMVer"))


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


def journey(build, table, paced):
    """A whole headless journey; returns what run_journey returns."""
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        with simulator(build, work, "registered"):
            return run_journey(build, tool, table, paced)


def run_journey(build, tool, table, paced):
    """Returns the log lines with their times and the uploader's own start and
    end on the same clock (None when paced)."""
    uploader = os.path.join(build, "sim", "kf-espota")
    bench = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench")
    env = dict(os.environ)
    times_file = os.path.join(os.path.dirname(tool), "upload-times")
    if paced:
        env["KF_PACED_UPLOADER"] = uploader
        wrapper, name = os.path.join(bench, "paced_uploader.py"), "espota.py"
    else:
        env.update(KF_TIMED_UPLOADER=uploader, KF_UPLOAD_TIMES=times_file)
        wrapper, name = os.path.join(bench, "timed_uploader.sh"), "espota"
    # The tool takes an uploader only under an uploader's name.
    uploader = os.path.join(os.path.dirname(tool), "bench-uploader", name)
    os.makedirs(os.path.dirname(uploader), exist_ok=True)
    if os.path.lexists(uploader):
        os.remove(uploader)
    os.symlink(os.path.abspath(wrapper), uploader)
    # Verbose, so that every frame the tool sends is on the log with its time.
    args = [tool, "--headless", "--yes", "--port", "COM7", "--uploader", uploader] + ([] if paced else ["--verbose"])
    t0 = time.monotonic()
    wall_clock_offset = time.time() - t0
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
        phase_share(table, marks, PHASES[2], " at a radio's pace")
        return marks, None
    for phase in PHASES:
        phase_share(table, marks, phase, "")
    share = 100 * sampler.cpu / wall
    table.add("CPU share, whole journey (%.0f ms CPU in %.2f s%s)" % (1000 * sampler.cpu, wall, "" if ok else ", FAILED"),
              "%.1f %%" % share, "-", None)
    rss_mb = sampler.rss_kb / 1024
    table.add("peak RSS of the tool over the journey (with uploader child: %.0f MB)" % (usage.ru_maxrss / 1024),
              "%.1f MB" % rss_mb, "<= 60 MB", rss_mb <= 60)
    try:
        with open(times_file) as f:
            upload = [float(t) - wall_clock_offset for t in f.read().split()]
    except OSError:
        upload = []
    return marks, (upload if len(upload) == 2 else None)


def pulled_cable(build, table):
    """The cable pulled during the probe: the simulator closes its side of the
    line when the first mode query arrives. Time from sending that query (the
    tool's own dump of it) to the tool's message, and the tool's CPU time."""
    with tempfile.TemporaryDirectory() as work:
        tool = copy_tool(build, work)
        with simulator(build, work, "registered", ["--unplug=0x00"]):
            proc = subprocess.Popen([tool, "--headless", "--yes", "--verbose", "--port", "COM7"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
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
            ("connection wait: a poll every 100 ms until the board reports the PC joined", t(yes), t(joined), WAIT),
            ("image extraction, progress window, uploader started", t(joined), upload[0], TOOL),
            ("uploader's run, its own start to its end", upload[0], upload[1], UPLOADER),
            ("uploader's end seen, the board's report taken", upload[1], t(report), TOOL),
            ("restart command", t(report), t(asked), TOOL),
            ("restart: the model-name query repeated until the board is back", t(asked), t(restarting), WAIT),
            ("version read, mode restore, result, final lines", t(restarting), t(end), TOOL))
    return [(name, b - a, kind) for name, a, b, kind in cuts]


def overhead(table, marks, upload):
    parts = update_run_parts(marks, upload) if marks else None
    if not parts:
        table.add("update run: the tool's own time", "not seen", "<= 1 s", False)
        return None
    own = sum(t for _, t, kind in parts if kind == TOOL)
    waits = sum(t for _, t, kind in parts if kind != TOOL)
    table.add("update run: the tool's own time (%.2f s run less %.2f s of waits, prompt, uploader)"
              % (own + waits, waits), "%.2f s" % own, "<= 1 s", own <= 1)
    return parts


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


def upload_alone_s(build, image):
    """Median time of a few runs of the uploader on its own against a simulated
    board that was put into its update mode directly over its line: no tool."""
    times = []
    with tempfile.TemporaryDirectory() as work:
        with simulator(build, work, "board on") as (ip, sim_log):
            m = re.search(r"board on (\S+)", sim_log)
            if not m:
                return None
            line = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
            try:
                tty.setraw(line)
                for _ in range(UPLOAD_ALONE_RUNS):
                    os.write(line, OTA_MODE_FRAME)
                    if not select.select([line], [], [], 2)[0]:
                        return None
                    os.read(line, 1024)  # the board's acknowledgement: its receiver is up
                    t0 = time.monotonic()
                    run = subprocess.run([os.path.join(build, "sim", "kf-espota"), "-i", ip, "-p", "3232",
                                          "--auth=" + UPLOAD_PASSWORD, "-f", image], capture_output=True)
                    if run.returncode == 0:
                        times.append(time.monotonic() - t0)
            finally:
                os.close(line)
    return statistics.median(times) if times else None


def throughput(build, table, marks, upload):
    parts = update_run_parts(marks, upload) if marks else None
    size = upload_size(marks) if marks else None
    if not (parts and size):
        table.add("upload throughput / raw loopback TCP copy", "not seen", "-", None)
        return
    upload = next(t for _, t, kind in parts if kind == UPLOADER)
    copy = tcp_copy_s(size)
    table.add("upload throughput / raw loopback TCP copy (%.1f / %.0f MB/s)" % (size / upload / 1e6, size / copy / 1e6),
              "%.3f" % (copy / upload), "-", None)
    image = glob.glob(os.path.join(build, "resources", "firmware", "*"))
    alone = upload_alone_s(build, image[0]) if len(image) == 1 else None
    if alone is None:
        table.add("upload in the tool / the uploader alone", "not run", "-", None)
        return
    table.add("upload in the tool / the uploader alone (%.3f / %.3f s)" % (upload, alone),
              "%.2f" % (upload / alone), "-", None)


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
    pulled_cable(build, table)
    marks, upload = journey(build, table, paced=False)
    parts = overhead(table, marks, upload)
    throughput(build, table, marks, upload)
    journey(build, table, paced=True)
    table.print()
    print_parts(parts)


if __name__ == "__main__":
    main()
