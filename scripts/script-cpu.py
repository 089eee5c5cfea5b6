#!/usr/bin/env python3
"""Runs a command and reports the CPU time that its own process tree used, leaving out the
programs it drives: by default the program under test, the X server, the window manager and the
fake flowchart editor, with the processes they start themselves.

    scripts/script-cpu.py [--leave-out NAME,...] -- COMMAND ARGS...

Prints one line to stderr: the command's wall time, the CPU (user + system) of everything it ran
but the programs left out, that CPU as a share of one core over the wall time, and how it was
counted. The exit status is the command's.

Every process of the tree counts, however short-lived: this process becomes the reaper of
orphans, so that the whole tree has ended when it reports. As root, with a cgroup v2 hierarchy,
the count is exact ("exact"): the command runs in a control group of its own; the kernel's process
events tell at once when a process of the tree becomes one of the programs left out, which then
moves to a second group, its CPU until then (to the nanosecond) taken off the first, and what it
starts is born in the second; each group counts the CPU of its processes to their very end.
Elsewhere ("sampled"), the CPU of the tree is that of its reaped children (getrusage) less that of
the programs left out as /proc, read every 20 ms, last showed it: that misses their last moments
and the fractions of /proc's clock ticks (10 ms a figure), which then count as the command's:
some tens of milliseconds a run, more when a program left out waits for children of its own as
it ends.
"""

import ctypes
import os
import resource
import socket
import struct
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


def process_cpu(pid):
    """The CPU in seconds that process `pid` has used (all its threads, to the nanosecond; its
    children not), read from its CPU clock; None when it has gone."""
    try:
        return time.clock_gettime_ns(((~pid) << 3) | 2) / 1e9  # CPUCLOCK_SCHED of the process
    except OSError:
        return None


class ExactCount:
    """The CPU of the command's tree, counted in two control groups of a cgroup v2 hierarchy: one
    for the command, one for the programs left out. The kernel's process events (read as root)
    name each process that the tree makes and each program it starts; a program left out moves
    to the second group at once, its CPU so far (to the nanosecond) taken off the first, and the
    processes it makes are born there. `close` gives the two counts and removes the groups."""

    NETLINK_CONNECTOR, CN_IDX_PROC, PROC_CN_MCAST_LISTEN = 11, 1, 1
    PROC_EVENT_FORK, PROC_EVENT_EXEC = 1, 2

    def __init__(self, leave_out):
        self.leave_out = leave_out
        self.me = os.getpid()
        self.tree = set()  # the processes of the command's tree
        self.moved_cpu = 0.0  # the CPU of the programs left out before they moved
        self.lost = False  # whether the kernel dropped events (the count is not exact then)
        mount = None
        with open("/proc/self/mounts") as f:
            for line in f:
                fields = line.split()
                if fields[2] == "cgroup2":
                    mount = fields[1]
                    break
        if mount is None:
            raise OSError("no cgroup v2 hierarchy")
        self.events = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, self.NETLINK_CONNECTOR)
        self.events.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.events.bind((0, self.CN_IDX_PROC))
        listen = struct.pack("IIIIHHI", self.CN_IDX_PROC, 1, 0, 0, 4, 0, self.PROC_CN_MCAST_LISTEN)
        self.events.send(struct.pack("IHHII", 16 + len(listen), 3, 0, 0, 0) + listen)
        self.top = os.path.join(mount, f"script-cpu.{self.me}")
        self.own = os.path.join(self.top, "own")
        self.own_line = f"0::/script-cpu.{self.me}/own"  # how /proc/PID/cgroup names it
        self.left_out = os.path.join(self.top, "left-out")
        for group in (self.top, self.own, self.left_out):
            os.mkdir(group)
        threading.Thread(target=self._follow, daemon=True).start()

    def enter(self):
        """Moves the calling process into the command's group (in the command, before exec)."""
        with open(os.path.join(self.own, "cgroup.procs"), "w") as f:
            f.write("0")

    def _follow(self):
        while True:
            try:
                data = self.events.recv(4096)
            except OSError:  # ENOBUFS: events were dropped
                self.lost = True
                continue
            # A netlink header (16 bytes), the connector's (20), then the event: what happened,
            # the CPU, the time (16 bytes together), then its data (pids).
            if len(data) < 52:
                continue
            what = struct.unpack_from("I", data, 36)[0]
            if what == self.PROC_EVENT_FORK:
                _, parent, child, child_tgid = struct.unpack_from("iiii", data, 52)
                if child == child_tgid and (parent == self.me or parent in self.tree):
                    self.tree.add(child)
            elif what == self.PROC_EVENT_EXEC:
                pid = struct.unpack_from("ii", data, 52)[1]
                if pid in self.tree:
                    self._leave_out_if_named(pid)

    def _leave_out_if_named(self, pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
            with open(f"/proc/{pid}/cgroup") as f:
                in_own = self.own_line in f.read().split("\n")
        except OSError:
            return
        if comm not in self.leave_out or not in_own:
            return
        try:
            with open(os.path.join(self.left_out, "cgroup.procs"), "w") as f:
                f.write(str(pid))
        except OSError:
            return
        # Read once moved: a move waits for the kernel (milliseconds), the process running on
        # in the command's group meanwhile.
        self.moved_cpu += process_cpu(pid) or 0.0

    @staticmethod
    def usage(group):
        with open(os.path.join(group, "cpu.stat")) as f:
            for line in f:
                name, value = line.split()
                if name == "usage_usec":
                    return int(value) / 1e6
        raise OSError("no usage_usec in cpu.stat")

    def counts(self):
        """(own CPU, CPU left out)."""
        own, out = self.usage(self.own), self.usage(self.left_out)
        return own - self.moved_cpu, out + self.moved_cpu

    def close(self):
        """Removes the groups (empty once the tree has ended)."""
        for group in (self.own, self.left_out, self.top):
            try:
                os.rmdir(group)
            except OSError:
                pass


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
    try:
        exact = ExactCount(leave_out)
    except OSError:
        exact = None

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
    try:
        child = subprocess.Popen(args, preexec_fn=exact.enter if exact else None)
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
        own, how = total - sum(left_out.values()), "sampled"
        if exact is not None and not exact.lost:
            own, out = exact.counts()
            total, how = own + out, "exact"
    finally:
        if exact is not None:
            exact.close()
    print(
        f"script-cpu: {wall:.1f} s wall, {own:.2f} s CPU without {','.join(sorted(leave_out))} "
        f"({total:.2f} s with them): {own / wall:.3f} of a core ({how})",
        file=sys.stderr,
    )
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
