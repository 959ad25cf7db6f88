#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that breaks the link between a client and a server on command.

    fault_proxy.py <target port> [--reset-after-client-bytes N]

Prints "port <listening port>" once it listens, then forwards every connection to
127.0.0.1:<target port>. Lines on standard input change what happens to the connections open at
that moment and to later ones:

    stall          both directions stop moving; what arrives is read and dropped, no TCP error
    reset          every connection is ended with a TCP reset
    throttle <B>   each direction moves at most B bytes a second
    kill-server    the server processes holding the other end of each connection get SIGKILL

With --reset-after-client-bytes N, each connection is reset once the client has sent N bytes
(a reset in the middle of the SSH handshake when N is small). Each event is noted on stderr.
Python standard library only.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

PIECE = 4096


class Link:
    def __init__(self, client, server):
        self.client = client
        self.server = server
        self.stalled = False
        self.rate = 0
        self.closed = False
        self.client_bytes = 0
        self.lock = threading.Lock()

    def reset(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        for sock in (self.client, self.server):
            try:
# A zero linger makes close() send a reset instead of an orderly end.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
            except OSError:
                pass

    def close(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        for sock in (self.client, self.server):
            try:
                sock.close()
            except OSError:
                pass


def note(text):
    sys.stderr.write(f"fault_proxy: {text}\n")
    sys.stderr.flush()


def socket_inodes(local_port, remote_port):
    """Inodes of the server-side sockets whose own port is local_port and whose peer is
    remote_port on the loopback address."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, remote, inode = fields[1], fields[2], fields[9]
                    if (int(local.split(":")[1], 16) == local_port
                            and int(remote.split(":")[1], 16) == remote_port):
                        inodes.add(inode)
        except OSError:
            pass
    return inodes


def processes_holding(inodes):
    wanted = {f"socket:[{inode}]" for inode in inodes}
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{entry}/fd"):
                if os.readlink(f"/proc/{entry}/fd/{fd}") in wanted:
                    pids.append(int(entry))
                    break
        except OSError:
            continue
    return pids


def kill_server_of(link, target_port):
    try:
        proxy_port = link.server.getsockname()[1]
    except OSError:
        return
    pids = processes_holding(socket_inodes(target_port, proxy_port))
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    note(f"killed server processes {pids}")


def pump(link, source, sink, from_client, reset_after):
    """Moves bytes from source to sink until either side ends, obeying the link's state."""
    allowance = 0.0
    last = time.monotonic()
    while not link.closed:
        try:
            ready, _, _ = select.select([source], [], [], 0.1)
        except (OSError, ValueError):
            break
        if not ready:
            continue
        rate = link.rate
        want = PIECE
        if rate and not link.stalled:
            now = time.monotonic()
            allowance = min(allowance + (now - last) * rate, float(rate) / 10 + PIECE)
            last = now
            if allowance < 1:
                time.sleep(min(0.05, (1 - allowance) / rate))
                continue
            want = max(1, min(PIECE, int(allowance)))
        try:
            data = source.recv(want)
        except OSError:
            data = b""
        if not data:
            break
        if link.stalled:
            continue
        if rate:
            allowance -= len(data)
        if from_client and reset_after:
            link.client_bytes += len(data)
            if link.client_bytes >= reset_after:
                note("reset during the handshake")
                link.reset()
                return
        try:
            sink.sendall(data)
        except OSError:
            break
    if link.stalled:
        # A stalled link never ends on its own: the peers must find out by themselves.
        while not link.closed:
            time.sleep(0.1)
        return
    link.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target_port", type=int)
    parser.add_argument("--reset-after-client-bytes", type=int, default=0)
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    links = []
    state = {"stalled": False, "rate": 0}

    def accept_loop():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", args.target_port))
            except OSError as error:
                note(f"cannot reach the server: {error}")
                client.close()
                continue
            link = Link(client, server)
            link.stalled = state["stalled"]
            link.rate = state["rate"]
            links.append(link)
            for source, sink, from_client in ((client, server, True), (server, client, False)):
                threading.Thread(target=pump,
                                 args=(link, source, sink, from_client,
                                       args.reset_after_client_bytes),
                                 daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print(f"port {listener.getsockname()[1]}", flush=True)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "stall":
            state["stalled"] = True
            for link in links:
                link.stalled = True
        elif words[0] == "reset":
            for link in links:
                link.reset()
        elif words[0] == "throttle":
            state["rate"] = int(words[1])
            for link in links:
                link.rate = state["rate"]
        elif words[0] == "kill-server":
            for link in links:
                kill_server_of(link, args.target_port)
        note(f"{words[0]} applied to {len(links)} connection(s)")
        print(f"done {words[0]}", flush=True)
    for link in links:
        link.close()


if __name__ == "__main__":
    main()
