#!/usr/bin/python3
"""The cloud service as the instrument meets it, on 127.0.0.1 over HTTPS.

  cloud_peer.py --cert C --key K --port-file F --log L [--script S]
                [--files DIR] [--uploads DIR] [--lifetime SECONDS]

Serves the REST endpoints under /v1/hw/ (device login and token refresh,
download URLs, multipart uploads) and a signed-URL file server (/signed/<id>,
with Range "bytes=a-" or "bytes=a-b") on one port, which it writes to the port file once it listens.

Every request is logged as one JSON line (method, path, query, headers, body
length, JSON or text body, the code answered). The script file (JSON, read
again whenever it changes) sets the defaults and scripts answers:

  {"access_token": "...", "refresh_token": "...", "server_time": 1700000000,
   "chunk_size": 1048576, "upload_id": "up-1", "signed_url": "https://files.r382.test:{port}/signed/{id}",
   "rules": [{"method": "POST", "path": "/v1/hw/account/auth/refresh",
              "answers": [{"code": 401}, {"drop": true}, {"default": true}]}]}

An answer is taken once, in order; past the last one the endpoint behaves as
usual. Answer keys: code, body (JSON value, or text), cut (close after that
many body bytes), drop (close without an answer), delay (seconds first),
whole (a ranged GET gets the whole file with 200), default (the usual answer,
also taken by an answer without code and body: {"cut": 100} cuts the usual one).
Uploads are kept in memory and reassembled into <uploads>/<upload id>.bin on
completion. The peer ends by itself after its lifetime (default 120 s).

The device's WebSocket (GET /ws/device, upgraded over the same TLS port)
needs "Authorization: Bearer <access_token>" (else 401); rules on that path
refuse or drop it as for any request. Once open, the peer sends the entries of
the script's "ws_out" list in order, each once per peer run (append to send
more): {"json": value} or {"text": "..."}, "fragments": n (split into n
frames), "delay": seconds, "close": code (a close frame), "drop": true (the
socket is shut without a close). "ws_hold_close": true leaves the device's
close unanswered. Every frame the device sends is logged as
{"ws": "recv", "opcode": n, "text": ..., "json": ...}; a close as
{"ws": "close", "code": n}. With "ota_offer" (an "ota_url" payload) set, an
"ota_request" from the device is answered with that "ota_url".
"""
import base64
import argparse
import hashlib
import json
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer


class Peer:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.script = {}
        self.script_key = None
        self.taken = {}
        self.uploads = {}
        self.port = 0
        self.ws_sent = 0

    def load_script(self):
        if not self.args.script:
            return
        try:
            with open(self.args.script, "rb") as f:
                raw = f.read()
        except OSError:
            raw = b"{}"
        key = hashlib.sha256(raw).hexdigest()
        if key != self.script_key:
            try:
                self.script = json.loads(raw or b"{}")
            except ValueError:
                self.script = {}
            self.script_key = key
            self.taken = {}
            if not self.script.get("ws_out"):
                self.ws_sent = 0

    def scripted(self, method, path):
        """The next scripted answer for the request, or None."""
        with self.lock:
            self.load_script()
            for i, rule in enumerate(self.script.get("rules", [])):
                if rule.get("method", method) != method:
                    continue
                if not re.fullmatch(rule.get("path", ".*"), path):
                    continue
                n = self.taken.get(i, 0)
                answers = rule.get("answers", [])
                if n >= len(answers):
                    continue
                self.taken[i] = n + 1
                return answers[n]
        return None

    def setting(self, name, default=None):
        with self.lock:
            self.load_script()
            return self.script.get(name, default)

    def log(self, record):
        record["t_done"] = time.time()
        line = json.dumps(record, sort_keys=True)
        with self.lock:
            with open(self.args.log, "a") as f:
                f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    peer = None

    def log_message(self, fmt, *args):
        pass

    def handle_one(self, method):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        record = {
            "t": time.time(),
            "method": method,
            "path": path,
            "query": url.query,
            "host": self.headers.get("Host", ""),
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_len": len(body),
        }
        try:
            record["json"] = json.loads(body) if body else None
        except ValueError:
            record["json"] = None
        answer = self.peer.scripted(method, path) or {"default": True}
        if answer.get("delay"):
            time.sleep(float(answer["delay"]))
        if answer.get("drop"):
            record["code"] = "drop"
            self.peer.log(record)
            self.close_connection = True
            return
        if (answer.get("default") or ("code" not in answer and "body" not in answer)) and \
                method == "GET" and path == "/ws/device":
            return self.websocket(record)
        if answer.get("default") or ("code" not in answer and "body" not in answer):
            code, payload, ctype, extra = self.usual(method, path, body, answer)
        else:
            code = int(answer.get("code", 200))
            payload, ctype = self.encode(answer.get("body", {}))
            extra = {}
        record["code"] = code
        self.peer.log(record)
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        if "cut" in answer:
            self.wfile.write(payload[: int(answer["cut"])])
            self.wfile.flush()
            self.close_connection = True
            return
        if method != "HEAD":
            self.wfile.write(payload)

    def websocket(self, record):
        token = self.peer.setting("access_token", "peer-access-token")
        key = self.headers.get("Sec-WebSocket-Key", "")
        if self.headers.get("Authorization", "") != "Bearer " + token or not key or \
                "websocket" not in self.headers.get("Upgrade", "").lower():
            record["code"] = 401
            self.peer.log(record)
            self.send_response(401)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
                                  .digest()).decode()
        record["code"] = 101
        self.peer.log(record)
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        if self.headers.get("Sec-WebSocket-Protocol"):
            self.send_header("Sec-WebSocket-Protocol", "lu-ws")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        WsLink(self.peer, self.connection, self.rfile).run()

    @staticmethod
    def encode(value):
        if isinstance(value, str):
            return value.encode(), "text/plain"
        return json.dumps(value).encode(), "application/json"

    def tokens(self):
        answer = {"access_token": self.peer.setting("access_token", "peer-access-token")}
        refresh = self.peer.setting("refresh_token")
        if refresh:
            answer["refresh_token"] = refresh
        server_time = self.peer.setting("server_time")
        if server_time is not None:
            answer["server_time"] = server_time
        return answer

    def usual(self, method, path, body, answer):
        """The endpoint's own answer: (code, payload, content type, headers)."""
        json_answer = lambda code, value: (code, json.dumps(value).encode(), "application/json", {})
        if method == "POST" and path in ("/v1/hw/account/auth", "/v1/hw/account/auth/refresh"):
            return json_answer(200, self.tokens())
        m = re.fullmatch(r"/v1/hw/sound/files/([^/]+)/download", path)
        if method == "GET" and m:
            template = self.peer.setting("signed_url", "https://files.r382.test:{port}/signed/{id}?sig=peer")
            return json_answer(200, {"url": template.format(port=self.peer.port, id=m.group(1))})
        m = re.fullmatch(r"/signed/([^/]+)", path)
        if method == "GET" and m:
            return self.signed_file(m.group(1), answer)
        if method == "POST" and path == "/v1/hw/sound/uploads/initiate":
            uid = self.peer.setting("upload_id", "up-1")
            with self.peer.lock:
                self.peer.uploads[uid] = {}
            reply = {"upload_id": uid}
            chunk = self.peer.setting("chunk_size")
            if chunk is not None:
                reply["chunk_size"] = chunk
            return json_answer(200, reply)
        m = re.fullmatch(r"/v1/hw/sound/uploads/([^/]+)/parts/(\d+)", path)
        if method == "PUT" and m:
            with self.peer.lock:
                self.peer.uploads.setdefault(m.group(1), {})[int(m.group(2))] = body
            return json_answer(200, {"part": int(m.group(2)), "size": len(body)})
        m = re.fullmatch(r"/v1/hw/sound/uploads/([^/]+)/complete", path)
        if method == "POST" and m:
            return self.complete(m.group(1), body, json_answer)
        m = re.fullmatch(r"/v1/hw/sound/uploads/([^/]+)/status", path)
        if method == "GET" and m:
            with self.peer.lock:
                parts = sorted(self.peer.uploads.get(m.group(1), {}))
            return json_answer(200, {"status": "uploading", "total_parts": len(parts),
                                     "completed_parts": parts, "missing_parts": []})
        m = re.fullmatch(r"/v1/hw/sound/uploads/([^/]+)", path)
        if method == "DELETE" and m:
            with self.peer.lock:
                self.peer.uploads.pop(m.group(1), None)
            return 204, b"", "application/json", {}
        return json_answer(404, {"error": "not_found"})

    def complete(self, uid, body, json_answer):
        try:
            total = int(json.loads(body).get("total_parts"))
        except (ValueError, TypeError, AttributeError):
            return json_answer(400, {"error": "bad_request"})
        with self.peer.lock:
            parts = self.peer.uploads.get(uid, {})
            missing = [n for n in range(1, total + 1) if n not in parts]
            data = b"".join(parts[n] for n in range(1, total + 1)) if not missing else b""
        if missing:
            return json_answer(409, {"error": "incomplete_upload", "missing_parts": missing})
        if self.peer.args.uploads:
            with open(os.path.join(self.peer.args.uploads, uid + ".bin"), "wb") as f:
                f.write(data)
        return json_answer(200, {"status": "completed", "size": len(data)})

    def signed_file(self, file_id, answer):
        """The file, or the one range asked for (read alone: a download in
        ranges never reads the whole file per request)."""
        rng = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d+)-(\d*)", rng or "")
        try:
            with open(os.path.join(self.peer.args.files or "", os.path.basename(file_id)), "rb") as f:
                size = os.fstat(f.fileno()).st_size
                if not m or answer.get("whole"):
                    return 200, f.read(), "application/octet-stream", {}
                start = int(m.group(1))
                end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
                if start >= size or end < start:
                    return 416, b"range not satisfiable", "text/plain", {"Content-Range": "bytes */%d" % size}
                f.seek(start)
                data = f.read(end + 1 - start)
        except OSError:
            return 404, b"not found", "text/plain", {}
        return 206, data, "application/octet-stream", {"Content-Range": "bytes %d-%d/%d" % (start, end, size)}

    def do_GET(self):
        self.handle_one("GET")

    def do_POST(self):
        self.handle_one("POST")

    def do_PUT(self):
        self.handle_one("PUT")

    def do_DELETE(self):
        self.handle_one("DELETE")


class WsLink:
    """One open WebSocket: frames in both directions."""

    def __init__(self, peer, sock, rfile):
        self.peer, self.sock, self.rfile = peer, sock, rfile
        self.buf = b""
        self.parts = []

    def frame(self, opcode, data, fin=True):
        head = bytes([(0x80 if fin else 0) | opcode])
        n = len(data)
        if n < 126:
            head += bytes([n])
        elif n < 65536:
            head += bytes([126]) + n.to_bytes(2, "big")
        else:
            head += bytes([127]) + n.to_bytes(8, "big")
        self.sock.sendall(head + data)

    def send_entry(self, e):
        if e.get("delay"):
            time.sleep(float(e["delay"]))
        if e.get("drop"):
            self.sock.close()
            return False
        if "close" in e:
            self.frame(8, int(e["close"]).to_bytes(2, "big"))
            return True
        data = (e["text"] if "text" in e else json.dumps(e.get("json"))).encode()
        n = max(1, int(e.get("fragments", 1)))
        step = max(1, -(-len(data) // n))
        chunks = [data[i:i + step] for i in range(0, len(data), step)] or [b""]
        for i, c in enumerate(chunks):
            self.frame(1 if i == 0 else 0, c, fin=i == len(chunks) - 1)
        return True

    def take_frame(self):
        b = self.buf
        if len(b) < 2:
            return None
        n, pos = b[1] & 0x7F, 2
        if n == 126:
            if len(b) < 4:
                return None
            n, pos = int.from_bytes(b[2:4], "big"), 4
        elif n == 127:
            if len(b) < 10:
                return None
            n, pos = int.from_bytes(b[2:10], "big"), 10
        mask = b[pos:pos + 4] if b[1] & 0x80 else b"\0\0\0\0"
        pos += 4 if b[1] & 0x80 else 0
        if len(b) < pos + n:
            return None
        data = bytes(x ^ mask[i % 4] for i, x in enumerate(b[pos:pos + n]))
        self.buf = b[pos + n:]
        return b[0] & 0x80, b[0] & 0x0F, data

    def received(self, fin, opcode, data):
        if opcode == 8:
            code = int.from_bytes(data[:2], "big") if len(data) >= 2 else None
            self.peer.log({"t": time.time(), "ws": "close", "code": code})
            if not self.peer.setting("ws_hold_close"):
                self.frame(8, data[:2])
                return False
            return True
        if opcode == 9:
            self.frame(10, data)
            return True
        if opcode in (0, 1, 2):
            self.parts.append(data)
            if not fin:
                return True
            text = b"".join(self.parts).decode(errors="replace")
            self.parts = []
            try:
                value = json.loads(text)
            except ValueError:
                value = None
            self.peer.log({"t": time.time(), "ws": "recv", "opcode": opcode, "text": text, "json": value})
            offer = self.peer.setting("ota_offer")
            if offer and isinstance(value, dict) and value.get("type") == "ota_request":
                self.send_entry({"json": {"type": "ota_url", "id": "peer-ota-url", "payload": offer}})
        return True

    def run(self):
        self.sock.settimeout(0.05)
        # Bytes the request reader already buffered belong to the frames.
        try:
            self.buf = self.rfile.peek() if hasattr(self.rfile, "peek") else b""
            self.rfile.read(len(self.buf))
        except (OSError, ValueError):
            self.buf = b""
        try:
            while True:
                out = self.peer.setting("ws_out", [])
                while self.peer.ws_sent < len(out):
                    e = out[self.peer.ws_sent]
                    self.peer.ws_sent += 1
                    if not self.send_entry(e):
                        return
                try:
                    chunk = self.sock.recv(65536)
                except (TimeoutError, ssl.SSLWantReadError):
                    chunk = None
                except OSError:
                    chunk = b""
                if chunk == b"":
                    self.peer.log({"t": time.time(), "ws": "gone"})
                    return
                if chunk:
                    self.buf += chunk
                while True:
                    f = self.take_frame()
                    if f is None:
                        break
                    if not self.received(*f):
                        return
        except OSError:
            return


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    tls = None

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread: a client that refuses
        # the certificate ends only its own connection.
        try:
            request = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(request, client_address)
        finally:
            try:
                request.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--script")
    ap.add_argument("--files")
    ap.add_argument("--uploads")
    ap.add_argument("--lifetime", type=float, default=120.0)
    args = ap.parse_args()

    peer = Peer(args)
    Handler.peer = peer
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = tls
    peer.port = server.server_address[1]
    open(args.log, "a").close()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % peer.port)
    os.replace(tmp, args.port_file)

    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
