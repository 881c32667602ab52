#!/usr/bin/env python3
"""Runs the uploader named by KF_PACED_UPLOADER with these arguments and passes
its output on at a real radio's pace: the same output the tool reads from a
board's upload, spread over the seconds such an upload takes."""
import os
import re
import subprocess
import sys
import time

# The uploader prints a dot for each block the board takes, or with its
# progress option redraws its bar (a carriage return) for each; a radio takes
# a block every few milliseconds, so one each 10 ms spreads the upload over
# seconds, as on a board.
PAUSE_PER_DOT_S = 0.01
BLOCK_MARK = re.compile(rb"(?<=[.\r])")

proc = subprocess.Popen([os.environ["KF_PACED_UPLOADER"]] + sys.argv[1:], stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT)
while chunk := proc.stdout.read1(4096):
    pieces = BLOCK_MARK.split(chunk)
    for piece in pieces[:-1]:
        sys.stdout.buffer.write(piece)
        sys.stdout.buffer.flush()
        time.sleep(PAUSE_PER_DOT_S)
    sys.stdout.buffer.write(pieces[-1])
    sys.stdout.buffer.flush()
sys.exit(proc.wait())
