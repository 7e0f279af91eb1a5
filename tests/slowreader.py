"""A raw HTTP client of the proxy that reads its response at a set pace, or stops after some bytes, and
tells what it got. Run as a program (for a client in another network namespace, through `ip netns
exec`), it prints one JSON line with the result:

    python3 slowreader.py HOST PORT URL RATE [--chunk N] [--receive-buffer N] [--stop-after N --hold S]
"""

import argparse
import json
import socket
import sys
import time


def read(host, port, url, rate, chunk=2048, receive_buffer=0, stop_after=0, hold=0.0, timeout=200,
         progress=None):
    """Asks the proxy at host:port for url and reads the response at about rate bytes a second, chunk
    bytes at a time. With stop_after, it reads nothing more once it has that many bytes, for hold
    seconds, and then reads once more to learn how its connection ended. progress, when given, is
    called with the number of bytes received so far after each receive. The result: "head" and "body"
    (latin-1 text of the bytes), "end" ("close", "reset" or another error's text), "seconds" (from the
    request to the end), and with stop_after "stopped" (the system's monotonic clock at the stop)."""
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.settimeout(timeout)
    s.connect((host, port))
    started = time.monotonic()
    s.sendall(f"GET {url} HTTP/1.1\r\nHost: origin\r\n\r\n".encode())
    got = b""
    result = {}
    end = "close"
    try:
        while True:
            if stop_after and len(got) >= stop_after and "stopped" not in result:
                result["stopped"] = time.monotonic()
                time.sleep(hold)
            piece = s.recv(chunk)
            if not piece:
                break
            got += piece
            if progress:
                progress(len(got))
            if "stopped" in result:
                continue  # what waited in the system's buffers; the end comes next
            time.sleep(len(piece) / rate)
    except ConnectionResetError:
        end = "reset"
    except OSError as e:
        end = repr(e)
    finally:
        s.close()
    head, _, body = got.partition(b"\r\n\r\n")
    result.update(head=head.decode("latin-1"), body=body.decode("latin-1"), end=end,
                  seconds=time.monotonic() - started)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("url")
    parser.add_argument("rate", type=float)
    parser.add_argument("--chunk", type=int, default=2048)
    parser.add_argument("--receive-buffer", type=int, default=0)
    parser.add_argument("--stop-after", type=int, default=0)
    parser.add_argument("--hold", type=float, default=0.0)
    args = parser.parse_args()
    json.dump(read(args.host, args.port, args.url, args.rate, args.chunk, args.receive_buffer, args.stop_after,
                   args.hold), sys.stdout)
    print()


if __name__ == "__main__":
    main()
