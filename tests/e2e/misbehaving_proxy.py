#!/usr/bin/python3
"""A TLS front for the reference service that misbehaves on command, for the end-to-end tests.

usage: misbehaving_proxy.py LISTEN_PORT UPSTREAM_PORT PKI_DIR MODE_FILE [RECORD_FILE]

With RECORD_FILE, every request it reads (head and body, as sent) is appended to that file.

Each request for the service's API (a path under /api/) reads the mode from MODE_FILE and then
meets it; every other request (the connectivity probe's page) passes. Each request's mode and
path go to standard output, one line each ("500 /api/upload/employee-activity"), in the order
the modes were read. The modes:
  pass      forwards the request to the service and relays its answer;
  500       answers HTTP 500 with the service's envelope;
  html      answers HTTP 200 with an HTML page, as a captive portal does;
  reset     reads the request and resets the connection;
  endless   answers 200 and then a body that never ends, a byte every half second;
  silent    reads the request and never answers;
  refuse PATH
            answers the next request for PATH (e.g. /api/work-session/stop) as the service
            answers a refusal (HTTP 200, status false) and then goes back to pass; every other
            request passes.
  kill PID PATH
            forwards the next request for PATH, reads the service's whole answer and, if it is
            200, kills process PID (SIGKILL) and drops the connection unanswered: the service has
            stored what the request carried and its sender never learns it. Prints "killed PID
            after PATH: ANSWER" and goes on as "again PATH"; any other answer is relayed, printed
            as "not killed after PATH: ANSWER", and the mode goes back to pass. Every other
            request passes.
  again PATH
            passes everything; the service's answer to the next request for PATH is printed as
            "repeated PATH: ANSWER" before it is relayed, and the mode goes back to pass.
ANSWER is the answer's status code and body on one line.
"""
import os
import signal
import socket
import ssl
import sys
import threading
import time

listen_port, upstream_port, pki, mode_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
record_file = sys.argv[5] if len(sys.argv) > 5 else None
record_lock = threading.Lock()

server_tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
server_tls.load_cert_chain(f"{pki}/server.pem", f"{pki}/server.key")
client_tls = ssl.create_default_context(cafile=f"{pki}/ca.pem")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        body += chunk
    lines = [l for l in head.split(b"\r\n") if not l.lower().startswith(b"connection:")]
    return b"\r\n".join(lines + [b"Connection: close"]) + b"\r\n\r\n" + body


def answer(conn, status, content_type, body):
    conn.sendall(b"HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                 % (status, content_type, len(body), body))


mode_lock = threading.Lock()


def set_mode(mode):
    with mode_lock, open(mode_file, "w") as f:
        f.write(mode + "\n")


def mode_for(path):
    """The mode for this request, logged with its path; a one-shot mode is used up by the
    request it matches."""
    with mode_lock:
        with open(mode_file) as f:
            mode = f.read().strip()
        if not path.startswith("/api/"):
            mode = "pass"
        elif mode.startswith(("refuse ", "kill ", "again ")):
            if path != mode.rsplit(" ", 1)[1]:
                mode = "pass"
            else:
                with open(mode_file, "w") as f:
                    f.write("pass\n")
                if mode.startswith("refuse "):
                    mode = "refuse"
        print(mode.split(" ", 1)[0], path, flush=True)
        return mode


def forward(request):
    """The service's whole answer to the request."""
    with client_tls.wrap_socket(socket.create_connection(("127.0.0.1", upstream_port)),
                                server_hostname="127.0.0.1") as upstream:
        upstream.sendall(request)
        answer = b""
        while chunk := upstream.recv(65536):
            answer += chunk
        return answer


def one_line(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    status = head.split(b" ", 2)[1] if head.count(b" ") >= 2 else b"?"
    return (status + b" " + body.replace(b"\r", b" ").replace(b"\n", b" ")).decode(errors="replace")


def kill_after_answer(conn, request, mode):
    _, pid, path = mode.split(" ")
    answer = forward(request)
    if one_line(answer).startswith("200 "):
        os.kill(int(pid), signal.SIGKILL)
        set_mode("again " + path)
        print(f"killed {pid} after {path}: {one_line(answer)}", flush=True)
        return
    print(f"not killed after {path}: {one_line(answer)}", flush=True)
    conn.sendall(answer)


def watch_answer(conn, request, mode):
    path = mode.split(" ")[1]
    answer = forward(request)
    print(f"repeated {path}: {one_line(answer)}", flush=True)
    conn.sendall(answer)


def serve(raw):
    try:
        conn = server_tls.wrap_socket(raw, server_side=True)
        request = read_request(conn)
        if request is None:
            return
        if record_file:
            with record_lock, open(record_file, "ab") as f:
                f.write(request + b"\n")
        mode = mode_for(request.split(b" ", 2)[1].decode())
        if mode == "pass":
            with client_tls.wrap_socket(socket.create_connection(("127.0.0.1", upstream_port)),
                                        server_hostname="127.0.0.1") as upstream:
                upstream.sendall(request)
                while chunk := upstream.recv(65536):
                    conn.sendall(chunk)
        elif mode.startswith("kill "):
            kill_after_answer(conn, request, mode)
        elif mode.startswith("again "):
            watch_answer(conn, request, mode)
        elif mode == "500":
            answer(conn, b"500 Internal Server Error", b"application/json",
                   b'{"status":false,"message":"Internal error","data":null}')
        elif mode == "refuse":
            answer(conn, b"200 OK", b"application/json",
                   b'{"status":false,"message":"Refused by the test","data":null}')
        elif mode == "html":
            answer(conn, b"200 OK", b"text/html", b"<html><body>Sign in to the network</body></html>")
        elif mode == "reset":
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            raw.close()
            return
        elif mode == "endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
            while True:
                conn.sendall(b"1\r\n \r\n")
                time.sleep(0.5)
        elif mode == "silent":
            time.sleep(600)
        conn.close()
    except (OSError, ssl.SSLError):
        pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(64)
print("Listening on", listen_port, flush=True)
while True:
    raw, _ = listener.accept()
    threading.Thread(target=serve, args=(raw,), daemon=True).start()
