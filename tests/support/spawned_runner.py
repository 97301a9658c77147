"""Runs one peer program for a test program that cannot wait for it itself.

The Windows build of the suite runs under Wine, where CreateProcessW starts a
Linux program but hands back neither its standard output nor its exit code.
The Windows side starts this script instead (Debian's /usr/bin/python3) with
a job folder, and the two talk through files in it:

  argv      the peer's arguments, each ended by a NUL byte (no shell)
  input     the peer's standard input (optional; empty when missing)
  output    the peer's standard output (with "capture"), written as it comes
  started   written once the peer runs
  stop      made by the test: the peer is asked to end (SIGTERM), then killed
            after the milliseconds the file holds
  exit      written last, by an atomic rename: "exited N", "signal N" (a
            signal ended it, the test's stop included), "killed" (the time
            bound passed) or "unstarted" (no such program)

usage: spawned_runner.py FOLDER MODE BOUND_MS CAPTURE ERRORS
  MODE    "run" or "which" (exit is "exited 0" when argv[0] is a program)
  BOUND_MS  the peer is killed after that many milliseconds
  CAPTURE   "capture" keeps standard output, "discard" drops it
  ERRORS    "discard", "show" (the test's own standard error) or "output"

The peer also ends when the job folder goes away (the test program ended
without stopping it).
"""

import os
import shutil
import signal
import subprocess
import sys
import time

LEFT_GRACE_S = 5.0  # for a peer whose test program has gone
POLL_S = 0.01


def report(folder, text):
    temporary = os.path.join(folder, "exit.tmp")
    try:
        with open(temporary, "w") as out:
            out.write(text)
        os.replace(temporary, os.path.join(folder, "exit"))
    except OSError:
        pass  # the test program has gone and its folder with it


def end(peer, grace_s):
    """Asks the peer to end, then kills it; the exit status is returned."""
    peer.send_signal(signal.SIGTERM)
    try:
        return peer.wait(grace_s)
    except subprocess.TimeoutExpired:
        peer.kill()
        return peer.wait()


def main():
    folder, mode, bound_ms, capture, errors = sys.argv[1:6]
    with open(os.path.join(folder, "argv"), "rb") as f:
        argv = f.read().split(b"\0")[:-1]
    program = shutil.which(os.fsdecode(argv[0])) if argv else None
    if mode == "which" or program is None:
        report(folder, "exited 0" if program else "unstarted")
        return
    input_path = os.path.join(folder, "input")
    stdin = open(input_path, "rb") if os.path.exists(input_path) else subprocess.DEVNULL
    stdout = open(os.path.join(folder, "output"), "wb") if capture == "capture" \
        else subprocess.DEVNULL
    stderr = {"show": None, "output": subprocess.STDOUT}.get(errors, subprocess.DEVNULL)
    try:
        peer = subprocess.Popen([os.fsencode(program)] + argv[1:], stdin=stdin,
                                stdout=stdout, stderr=stderr, close_fds=True)
    except OSError:
        report(folder, "unstarted")
        return
    with open(os.path.join(folder, "started"), "w") as f:
        f.write(str(peer.pid))
    deadline = time.monotonic() + int(bound_ms) / 1000.0
    stop = os.path.join(folder, "stop")
    status = peer.poll()
    while status is None:
        if time.monotonic() >= deadline:
            peer.kill()
            peer.wait()
            break
        if not os.path.isdir(folder):
            end(peer, LEFT_GRACE_S)
            return
        if os.path.exists(stop):
            with open(stop) as f:
                status = end(peer, int(f.read() or 0) / 1000.0)
            break
        time.sleep(POLL_S)
        status = peer.poll()
    if status is None:
        report(folder, "killed")
    else:
        report(folder, "exited %d" % status if status >= 0 else "signal %d" % -status)


if __name__ == "__main__":
    main()
