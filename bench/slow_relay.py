#!/usr/bin/python3
"""A relay on loopback that passes each connection on to the server, and
the server's answers back at a bounded pace, so that a benchmark can stop a
download at a chosen share of the archive: bench/dataset_share.sh kills a
`tilebreaker-cli fetch` that goes through it half way through the archive.

  slow_relay.py LISTEN TARGET BYTES_PER_SECOND

Listens on LISTEN:5000 and relays to TARGET:5000; prints "ready" once it
listens. Runs until it is killed.
"""
import socket
import sys
import threading
import time

PORT = 5000
PIECE = 64 * 1024


def pass_on(source, sink, pace):
    """Copies until either side closes; at `pace` bytes a second if given."""
    start, sent = time.monotonic(), 0
    try:
        while True:
            data = source.recv(PIECE)
            if not data:
                break
            sink.sendall(data)
            sent += len(data)
            if pace:
                ahead = sent / pace - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def relay(client, target, pace):
    server = socket.create_connection((target, PORT))
    threading.Thread(target=pass_on, args=(client, server, 0), daemon=True).start()
    pass_on(server, client, pace)
    client.close()
    server.close()


def main():
    listen, target, pace = sys.argv[1], sys.argv[2], float(sys.argv[3])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((listen, PORT))
    listener.listen(8)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=relay, args=(client, target, pace), daemon=True).start()


if __name__ == "__main__":
    main()
