"""Origin servers on loopback for whole-program tests.

ScriptedOrigin answers each request with what the test scripted for its path (a head and a body sent
with a length, chunked, close-delimited, in slow pieces, garbage, nothing, or a close at once), and then
closes the connection or keeps it open.
Nginx starts Debian's nginx on a port it picked, serving a folder the test fills.
"""

import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Reply:
    """What the origin does for one path. pieces: list (or any iterable) of (bytes, delay_seconds) sent
    in order. close: the connection closes after the last piece; otherwise the origin keeps it open and
    silent until the client closes it or LINGER_SECONDS passed. reset: the connection ends with a reset
    instead of a clean close."""

    LINGER_SECONDS = 30

    def __init__(self, pieces, close=True, reset=False):
        self.pieces = pieces
        self.close = close
        self.reset = reset

    @staticmethod
    def with_length(body, status="200 OK", content_type="text/html", extra=""):
        head = (f"HTTP/1.1 {status}\r\nContent-Type: {content_type}\r\nContent-Length: {len(body)}\r\n"
                f"{extra}\r\n").encode()
        return Reply([(head + body, 0)])

    @staticmethod
    def chunked(chunks, content_type="text/html", coding="chunked"):
        data = f"HTTP/1.1 200 OK\r\nContent-Type: {content_type}\r\nTransfer-Encoding: {coding}\r\n\r\n".encode()
        for c in chunks:
            data += f"{len(c):x}\r\n".encode() + c + b"\r\n"
        return Reply([(data + b"0\r\n\r\n", 0)])

    @staticmethod
    def close_delimited(body, content_type="text/html"):
        head = f"HTTP/1.1 200 OK\r\nContent-Type: {content_type}\r\n\r\n".encode()
        return Reply([(head + body, 0)])

    @staticmethod
    def slow(data, piece_size, delay, then=b""):
        """data in pieces of piece_size bytes, each after delay seconds; then (when given) at once after
        the last piece."""
        pieces = [(data[i:i + piece_size], delay) for i in range(0, len(data), piece_size)]
        return Reply(pieces + ([(then, 0)] if then else []))

    @staticmethod
    def raw(data, close=True):
        return Reply([(data, 0)], close=close)

    @staticmethod
    def silent(seconds):
        return Reply([(b"", seconds)])


class Endless:
    """The pieces of a body that never ends, for Reply: the head, then piece over and over, sent as fast
    as the connection takes them. sent counts the pieces that went out."""

    def __init__(self, head, piece):
        self.head = head
        self.piece = piece
        self.sent = 0

    def __iter__(self):
        yield self.head, 0
        while True:
            yield self.piece, 0
            self.sent += 1


class ScriptedOrigin:
    """A threaded origin on 127.0.0.1; replies[path] scripts the answer. Records every request head."""

    def __init__(self):
        self.replies = {}
        self.requests = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def _serve(self):
        self.sock.settimeout(0.2)
        while not self._stop:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            conn.settimeout(10)
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    piece = conn.recv(65536)
                    if not piece:
                        return
                    data += piece
            except OSError:
                return
            head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
            self.requests.append(head)
            path = head.split(" ")[1] if " " in head else ""
            reply = self.replies.get(path, Reply.with_length(b"no script", "404 Not Found", "text/plain"))
            try:
                for piece, delay in reply.pieces:
                    if delay:
                        time.sleep(delay)
                    if piece:
                        conn.sendall(piece)
                if reply.reset:  # a zero linger time makes the close a reset
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                if not reply.close:
                    self._linger(conn)
            except OSError:
                return

    @staticmethod
    def _linger(conn):
        """Keeps conn open, sending nothing, until the peer closes it or Reply.LINGER_SECONDS passed."""
        deadline = time.monotonic() + Reply.LINGER_SECONDS
        while (left := deadline - time.monotonic()) > 0:
            conn.settimeout(left)
            try:
                if not conn.recv(65536):
                    return
            except socket.timeout:
                return

    def stop(self):
        self._stop = True
        self.sock.close()
        self._thread.join(timeout=5)


class Nginx:
    """Debian's nginx on a loopback port of its own, serving root (a temporary folder the test fills).
    server, when given, is more directives for its server block (a location of its own, a limit)."""

    def __init__(self, server=""):
        self.dir = tempfile.mkdtemp(prefix="vorn-nginx-")
        self.root = os.path.join(self.dir, "www")
        os.makedirs(self.root)
        # nginx's workers drop root rights: the folders must be readable by anyone.
        os.chmod(self.dir, 0o755)
        os.chmod(self.root, 0o755)
        self.port = free_port()
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {self.dir}/tmp;
    proxy_temp_path {self.dir}/tmp;
    fastcgi_temp_path {self.dir}/tmp;
    uwsgi_temp_path {self.dir}/tmp;
    scgi_temp_path {self.dir}/tmp;
    types {{ text/html html; text/plain txt; application/octet-stream bin; image/png png; }}
    server {{
        listen 127.0.0.1:{self.port};
        root {self.root};
        {server}
    }}
}}
""")
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-c", conf, "-p", self.dir],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start")

    def put(self, name, data):
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(self.root, name), 0o644)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        shutil.rmtree(self.dir, ignore_errors=True)
