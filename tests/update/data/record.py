#!/usr/bin/env python3
"""Records what an uploader prints in the cases the cause table knows, from real
runs on loopback against the board simulator, switched into its update mode
directly over its line (no tool in between). Standard output and error are kept
together, as the tool reads them.

    record.py SIM MKFIRMWARE OUT_PREFIX UPLOADER [ARGS...]
    e.g. record.py build/sim/kestrel-sim build/resources/kf-mkfirmware tests/update/data/kf-espota \
         build/sim/kf-espota
"""
import os
import random
import re
import select
import subprocess
import sys
import tempfile
import time
import tty

UPDATE_MODE_FRAME = bytes.fromhex("020045030B0201035B0D")
PASSWORD = "KW5ZRN4072"


def record(sim, out, uploader, image, extra=(), sim_options=()):
    ip = "127.%d.%d.1" % (os.getpid() % 250 + 1, random.randint(1, 250))
    with tempfile.TemporaryFile("w+") as sim_log:
        board = subprocess.Popen([sim, "--ip=" + ip, *sim_options], stdout=sim_log, stderr=subprocess.STDOUT)
        try:
            pty = None
            for _ in range(100):
                sim_log.seek(0)
                m = re.search(r"board on (\S+)", sim_log.read())
                if m:
                    pty = m.group(1)
                    break
                time.sleep(0.1)
            line = os.open(pty, os.O_RDWR | os.O_NOCTTY)
            try:
                tty.setraw(line)
                os.write(line, UPDATE_MODE_FRAME)
                select.select([line], [], [], 2)
                os.read(line, 1024)  # the acknowledgement: the receiver is up
                with open(out, "wb") as f:
                    subprocess.run([*uploader, "-i", ip, "-p", "3232", "--auth=" + PASSWORD, "-r", "-f", image,
                                    *extra], stdout=f, stderr=subprocess.STDOUT)
            finally:
                os.close(line)
        finally:
            board.terminate()
            board.wait()


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    sim, mkfirmware, prefix, uploader = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with tempfile.TemporaryDirectory() as work:
        # A small image the board takes, so the success is one.
        image = os.path.join(work, "image.bin")
        subprocess.run([mkfirmware, "1050DLK00", "100000", image], check=True)
        record(sim, prefix + "-success.txt", uploader, image)
        record(sim, prefix + "-wrong-password.txt", uploader, image, sim_options=["--password=OTHER"])
        # The board connects back to the invitation's source address
        # (127.0.0.1); an uploader listening on another one is never reached.
        record(sim, prefix + "-no-connect-back.txt", uploader, image, extra=["-I", "127.0.0.2"])
        # No board: the invitation is never answered.
        with open(prefix + "-no-answer.txt", "wb") as f:
            subprocess.run([*uploader, "-i", "127.254.254.1", "-p", "3232", "--auth=" + PASSWORD, "-r", "-f", image,
                            "-t", "1"], stdout=f, stderr=subprocess.STDOUT)


if __name__ == "__main__":
    main()
