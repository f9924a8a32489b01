#!/usr/bin/env python3
"""A scripted HTTP(S) server on 127.0.0.1 for the updater's tests.

    release_server.py DIR [--cert CERT --key KEY]

Answers each GET from DIR/routes.json, read at every request:
    {"/path": {"status": 200, "file": "name in DIR"} | {"status": 302, "location": "..."}
              | {"status": 200, "body": "text"}}
A route may also say how the body is sent (its Content-Length is the whole body's, unless
"no_length": true, when the end of the connection ends the body):
    "trickle": [BYTES, SECONDS]  BYTES at a time, SECONDS apart
    "stall_after": BYTES         that many, then silence with the connection open
    "cut_after": BYTES           that many, then the connection is closed
Unknown paths get 404. Every request (path with query, headers) is appended as one JSON line to
DIR/requests.jsonl. The chosen port is written to DIR/port once the server listens.
"""
import argparse
import io
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            with lock:
                with open(os.path.join(args.dir, "requests.jsonl"), "a") as log:
                    log.write(json.dumps({"path": self.path,
                                          "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
            try:
                with open(os.path.join(args.dir, "routes.json")) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path) or routes.get(self.path.split("?")[0])
            if route is None:
                self._send(404, io.BytesIO(b"no such file"), 12, [], {})
                return
            extra = []
            if "location" in route:
                extra.append(("Location", route["location"]))
            status = route.get("status", 200)
            try:
                if "file" in route:
                    with open(os.path.join(args.dir, route["file"]), "rb") as f:
                        self._send(status, f, os.fstat(f.fileno()).st_size, extra, route)
                else:
                    data = route.get("body", "").encode()
                    self._send(status, io.BytesIO(data), len(data), extra, route)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True  # the client went away

        def _send(self, status, body, length, extra, route):
            self.send_response(status)
            for k, v in extra:
                self.send_header(k, v)
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(length))
            self.end_headers()
            if "trickle" in route:
                size, pause = route["trickle"]
                while piece := body.read(size):
                    self.wfile.write(piece)
                    self.wfile.flush()
                    time.sleep(pause)
            elif "stall_after" in route or "cut_after" in route:
                self.wfile.write(body.read(route.get("stall_after", route.get("cut_after"))))
                self.wfile.flush()
                self.close_connection = True
                if "stall_after" in route:
                    # Silent until the client gives up and closes the connection.
                    self.connection.settimeout(120)
                    try:
                        self.connection.recv(1)
                    except OSError:
                        pass
            else:
                while piece := body.read(1 << 16):
                    self.wfile.write(piece)

    httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    tmp = os.path.join(args.dir, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(httpd.server_address[1]))
    os.rename(tmp, os.path.join(args.dir, "port"))
    httpd.serve_forever()


if __name__ == "__main__":
    main()
