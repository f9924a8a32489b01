#!/usr/bin/env python3
"""A scripted HTTP(S) server on 127.0.0.1 for the updater's tests.

    release_server.py DIR [--cert CERT --key KEY]

Answers each GET from DIR/routes.json, read at every request:
    {"/path": {"status": 200, "file": "name in DIR"} | {"status": 302, "location": "..."}
              | {"status": 200, "body": "text"}}
Unknown paths get 404. Every request (path with query, headers) is appended as one JSON line to
DIR/requests.jsonl. The chosen port is written to DIR/port once the server listens.
"""
import argparse
import json
import os
import ssl
import threading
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
                self._send(404, b"no such file", [])
                return
            extra = []
            if "location" in route:
                extra.append(("Location", route["location"]))
            if "file" in route:
                with open(os.path.join(args.dir, route["file"]), "rb") as f:
                    data = f.read()
            else:
                data = route.get("body", "").encode()
            self._send(route.get("status", 200), data, extra)

        def _send(self, status, data, extra):
            self.send_response(status)
            for k, v in extra:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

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
