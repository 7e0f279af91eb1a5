"""Clients that are still sending when the proxy answers them, for the whole-program tests and the
benchmark that measures them (bench/still_sending.py): an upload refused before its body went in, a
request the proxy does not take, a GET with bytes after its head. Each must read its whole answer and
then the end of the stream, not a reset.

Run as a program, one client: `stillsending.py post HOST PORT URL SIZE` prints what
post_reading_after_sending gives, for a client in another network namespace.
"""

import http.client
import sys

import proxyrun

MB = 1 << 20


def post_reading_after_sending(host, port, url, size, timeout=120, body=None):
    """POSTs size bytes to url through the proxy at host:port with http.client, which (as requests and
    urllib do) reads nothing before it has sent the whole body. The status it read, or the name of the
    error that ended the exchange (ConnectionResetError, BrokenPipeError, ...). body, when given, is the
    body made beforehand (bytes of that size, or an iterable of pieces that add up to it)."""
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    headers = {"Content-Type": "application/octet-stream", "Content-Length": str(size)}
    try:
        conn.request("POST", url, body=bytes(size) if body is None else body, headers=headers)
        response = conn.getresponse()
        response.read()
        return str(response.status)
    except OSError as e:
        return type(e).__name__
    finally:
        conn.close()


def pieces(size, piece=MB):
    """A body of size zero bytes (a multiple of piece) as an iterable of one piece over and over, for
    uploads too large to hold."""
    return (bytes(piece) for _ in range(size // piece))


def own_answer(data):
    """(status code, whether the body is whole) for a response that the proxy made itself, which always
    has a Content-Length; (0, False) for bytes that are no such response."""
    head, sep, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ", 2)
    if not sep or len(parts) < 2 or not parts[1].isdigit():
        return 0, False
    length = [int(line.split(b":", 1)[1]) for line in lines[1:] if line.lower().startswith(b"content-length:")]
    return int(parts[1]), len(length) == 1 and length[0] == len(body)


def upload(url, size):
    host = url.split("/")[2]
    return (f"POST {url} HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/octet-stream\r\n"
            f"Content-Length: {size}\r\n\r\n").encode() + bytes(size)


def chunked_upload(url, size, chunk=64 * 1024):
    host = url.split("/")[2]
    body = b"".join(f"{chunk:x}\r\n".encode() + bytes(chunk) + b"\r\n" for _ in range(size // chunk))
    return f"POST {url} HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n".encode() + body + b"0\r\n\r\n"


def long_head(url, size):
    host = url.split("/")[2]
    return f"GET {url} HTTP/1.1\r\nHost: {host}\r\nX-Long: {'a' * size}\r\n\r\n".encode()


def put(url, size):
    host = url.split("/")[2]
    return f"PUT {url} HTTP/1.1\r\nHost: {host}\r\nContent-Length: {size}\r\n\r\n".encode() + bytes(size)


def get_with_body(url, size):
    host = url.split("/")[2]
    return f"GET {url} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode() + bytes(size)


def raw_rows(paced=False):
    """The raw clients: they send the whole request from one thread while another reads the answer. Each
    row: its name, the request for a URL, the rate in bytes per second at which its body goes out (None:
    as fast as the proxy reads it), and the status of the proxy's own answer (None: the origin's page,
    PAGE, passed on without a length). The 501 is answered with its head and closed a second later,
    the page as soon as it came: a body sent as fast as it is read may be all in by then (the proxy reads
    some tens of MB a second from one client), so with paced those two go out at a rate that makes
    them outlast it by far."""
    put_rate, get_rate = (4 * MB, 2 * MB) if paced else (None, None)
    pace = " at 4 MB/s" if paced else ""
    get_pace = " at 2 MB/s" if paced else ""
    return [
        ("413, a 2 MB POST", lambda url: upload(url, 2 * MB), None, 413),
        ("411, a 2.6 MB chunked POST", lambda url: chunked_upload(url, 2600 * 1024), None, 411),
        ("431, a 300 KB head", lambda url: long_head(url, 300 * 1024), None, 431),
        (f"501, a PUT with 8 MB{pace}", lambda url: put(url, 8 * MB), put_rate, 501),
        (f"the page, a GET with 4 MB after its head{get_pace}", lambda url: get_with_body(url, 4 * MB), get_rate,
         None),
    ]


PAGE = proxyrun.pattern(2000)


def raw_outcome(port, request, status, rate=None, timeout=60):
    """How the exchange of a raw client that sends request while it reads went (its body, after the
    head, at rate bytes per second when given): "whole, clean end" when it read the whole answer (the
    proxy's own one with that status, or PAGE when status is None) and then the end of the stream, and
    every byte of its request went out; otherwise what it read and how the connection ended."""
    got = proxyrun.exchange(port, request, timeout=timeout, rate=rate, paced_from=request.index(b"\r\n\r\n") + 4)
    if status is None:
        head, _, body = got.data.partition(b"\r\n\r\n")
        whole = head.startswith(b"HTTP/1.1 200 ") and body == PAGE
        what = f"{len(body)} of {len(PAGE)} body bytes"
    else:
        code, whole = own_answer(got.data)
        whole = whole and code == status
        what = f"status {code}, {'whole' if whole else 'not whole'}"
    if whole and got.ending == "close" and not got.send_error:
        return "whole, clean end"
    return f"{what}, then {got.ending}" + (f", its sending ended by {got.send_error}" if got.send_error else "")


def uploads_at_once(port, url, count, size):
    """count raw clients each sending a POST of size bytes to url at once; the outcome of each, as
    raw_outcome gives it for a 413."""
    request = upload(url, size)
    return proxyrun.at_once(count, lambda: raw_outcome(port, request, 413, timeout=120))


def never_ending_sender(port):
    """A client that sends an upload the proxy refuses with its head (413) and then bytes without end
    (proxyrun.Streamer, not started)."""
    return proxyrun.Streamer(port, request=upload("http://127.0.0.1:1/upload", 2 * MB))


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "post":
        print(post_reading_after_sending(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])))
    else:
        sys.exit("usage: stillsending.py post HOST PORT URL SIZE")
