#!/usr/bin/env python3
"""Runs a command and reports the CPU time that its own process tree used, leaving out the
programs it drives: by default the program under test, the X server, the window manager and the
fake flowchart editor, with the processes they wait for themselves.

    scripts/script-cpu.py [--leave-out NAME,...] -- COMMAND ARGS...

Prints one line to stderr: the command's wall time, the CPU (user + system) of everything it ran
but the programs left out, and that CPU as a share of one core over the wall time. The exit status
is the command's.

Every process of the tree counts, however short-lived: this process becomes the reaper of
orphans, and the CPU of the tree is the CPU of its reaped children (getrusage). The programs left
out are long-lived: their CPU (with their own reaped children's) is read from /proc every 20 ms
until they end, and subtracted.
"""

import ctypes
import os
import resource
import subprocess
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
TICKS = os.sysconf("SC_CLK_TCK")


def stat_of(pid):
    """(comm, ppid, CPU in seconds of the process and of its children that it has waited for) of
    a process, or None when it has gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode("latin-1")
    except OSError:
        return None
    comm = data[data.index("(") + 1 : data.rindex(")")]
    fields = data[data.rindex(")") + 2 :].split()
    return comm, int(fields[1]), sum(int(f) for f in fields[11:15]) / TICKS


def main():
    args = sys.argv[1:]
    leave_out = {"tolvane", "Xvfb", "openbox", "fake_editor"}
    if len(args) >= 2 and args[0] == "--leave-out":
        leave_out = set(args[1].split(","))
        args = args[2:]
    if args and args[0] == "--":
        args = args[1:]
    if not args:
        sys.exit(__doc__)

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("script-cpu: cannot reap orphans (prctl)")

    me = os.getpid()
    left_out = {}  # pid -> the CPU last seen of a process left out (or started by one)
    done = threading.Event()

    def sample():
        while not done.is_set():
            stats = {}
            for name in os.listdir("/proc"):
                if name.isdigit():
                    s = stat_of(int(name))
                    if s:
                        stats[int(name)] = s
            for pid, (comm, ppid, cpu) in stats.items():
                # The processes of our tree left out by their names, each with the CPU of the
                # children it has waited for (xkbcomp, a flowchart editor). One started by another
                # counts on its own only once it has lost its parent to us.
                if comm not in leave_out:
                    continue
                p, seen, under = ppid, 0, False
                while p in stats and p != me and seen < 64:
                    under = under or stats[p][0] in leave_out
                    p, seen = stats[p][1], seen + 1
                if p == me and not under:
                    left_out[pid] = cpu
            done.wait(0.02)

    def children_cpu():
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        return used.ru_utime + used.ru_stime

    # What this process inherited (through exec) counts for nothing.
    before = children_cpu()
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    start = time.monotonic()
    child = subprocess.Popen(args)
    status = child.wait()
    wall = time.monotonic() - start
    # Orphans of the tree that are still running are waited for too.
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            break
    done.set()
    sampler.join()

    total = children_cpu() - before
    own = total - sum(left_out.values())
    print(
        f"script-cpu: {wall:.1f} s wall, {own:.2f} s CPU without {','.join(sorted(leave_out))} "
        f"({total:.2f} s with them): {own / wall:.3f} of a core",
        file=sys.stderr,
    )
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
