#!/usr/bin/python3
"""A simulated control app: drives the simulated Bluetooth controller's BLE
central (platform/sim/bt_chip, its control socket) against the instrument's setup
service and prints every answer.

  luc_app.py --board DIR --script SCRIPT.json --master-key KEY [--credential FILE]
             [--chip-log FILE] [--timeout S]

The master key is the build's setting FX_LUC_MASTER_KEY (64 lowercase hex
characters, used as ASCII bytes). SCRIPT is a list of steps:
  {"do": "connect"}                      LE connection, MTU 247, notifications on
  {"do": "info"}                         read 0x0014: device id, model, board
  {"do": "challenge"}                    32 random bytes; the signature is checked
  {"do": "credentials", "file": PATH}    the 48-byte cloud credential (default --credential)
  {"do": "scan"}                         then reads the whole list
  {"do": "join", "ssid": S, "passphrase": P, "region": "JP", "secured": 1}
  {"do": "connect_index", "index": N} / {"do": "remove_index", "index": N}
  {"do": "confirm"}                      the confirm request; waits for 0x21
  {"do": "raw", "hex": "..."}            any message, malformed ones too
  {"do": "wait", "seconds": N} / {"do": "disconnect"}
Exit status 0 when every step got its answer and the signature held.
"""
import argparse
import hashlib
import hmac
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/support/peers"))
from run_helpers import HANG  # noqa: E402

CONN = 0x0040


class App:
    def __init__(self, args):
        self.args = args
        self.board = args.board
        self.log_path = args.chip_log or os.path.join(self.board, "var/log/bt_chip.jsonl")
        self.ctl_path = os.path.join(self.board, "run/bt_chip.ctl")
        self.key = args.master_key.encode()
        self.offset = 0
        self.pending = []  # (kind, handle, bytes) seen in the chip's log
        self.device_id = None
        self.ok = True

    def say(self, text):
        print("[App] " + text, flush=True)

    def control(self, line, tries=1):
        for attempt in range(tries):
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(HANG)  # the chip's answer; the limit is only against a hang
                s.connect(self.ctl_path)
                s.sendall((line + "\n").encode())
                answer = s.makefile().readline().strip()
                s.close()
            except OSError as e:
                answer = "error %s" % e
            if answer == "ok" or attempt == tries - 1:
                return answer
            time.sleep(0.5)
        return answer

    def pump(self):
        """New packets the host sent to the chip: notifications and read replies."""
        try:
            with open(self.log_path) as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return
        end = data.rfind("\n") + 1
        self.offset += len(data[:end].encode())
        for line in data[:end].splitlines():
            try:
                r = json.loads(line)
            except ValueError:
                continue
            if r.get("phase") != "app" or r.get("group") != 2 or r.get("code") not in (5, 9):
                continue
            p = bytes.fromhex(r.get("payload", ""))
            if len(p) >= 4:
                kind = "read" if r["code"] == 5 else "notify"
                self.pending.append((kind, p[2] | (p[3] << 8), p[4:]))

    def wait(self, kind, handle, timeout=None):
        end = time.time() + (timeout or self.args.timeout)
        while time.time() < end:
            self.pump()
            for i, (k, h, v) in enumerate(self.pending):
                if k == kind and h == handle:
                    del self.pending[i]
                    return v
            time.sleep(0.05)
        return None

    def write(self, message):
        return self.control("gatt write 0x%04x 0x0016 %s" % (CONN, message.hex()))

    def read(self):
        self.pump()
        self.pending = [p for p in self.pending if p[0] != "read"]
        self.control("gatt read 0x%04x 0x0014" % CONN)
        return self.wait("read", 0x0014)

    def notification(self, timeout=None):
        return self.wait("notify", 0x0018, timeout)

    def expect(self, what, value):
        if value is None:
            self.say("%s: no answer" % what)
            self.ok = False
        return value

    # Steps
    def step_connect(self, step):
        end = time.time() + self.args.timeout
        while time.time() < end:  # the instrument advertises once its Bluetooth is up
            self.pump()
            if self.advertising():
                break
            time.sleep(0.2)
        self.pump()
        self.pending = []
        for line in ("le connect", "gatt write 0x%04x 0x0019 0100" % CONN, "le mtu 247"):
            answer = self.control(line, tries=20)
            if answer != "ok":
                self.say("%s: %s" % (line, answer))
                self.ok = False
                return
        time.sleep(0.3)
        self.say("connected")

    def advertising(self):
        try:
            with open(self.log_path) as f:
                for line in f:
                    if '"payload": "01"' in line:
                        r = json.loads(line)
                        if r.get("group") == 1 and r.get("code") == 2:
                            return True
        except (OSError, ValueError):
            pass
        return False

    def step_info(self, step):
        v = self.expect("device info", self.read())
        if v is None:
            return
        if len(v) != 21 or v[0] != 0x11:
            self.say("device info: unexpected %s" % v.hex())
            self.ok = False
            return
        self.device_id = v[1:13]
        self.say("device info: id %s model %d board %d" % (self.device_id.hex(), int.from_bytes(v[13:17], "little"),
                                                            int.from_bytes(v[17:21], "little")))

    def step_challenge(self, step):
        if self.device_id is None:
            self.step_info(step)
        challenge = os.urandom(32)
        self.write(b"\x01" + challenge)
        n = self.expect("challenge", self.notification())
        if n is None:
            return
        self.say("notification %s" % n.hex())
        v = self.expect("signature", self.read())
        if v is None or len(v) != 34 or v[:2] != b"\x12\x01":
            self.say("signature: unexpected answer")
            self.ok = False
            return
        device_key = hmac.new(self.key, self.device_id, hashlib.sha256).digest()
        want = hmac.new(device_key, challenge, hashlib.sha256).digest()
        genuine = hmac.compare_digest(v[2:], want)
        self.say("signature %s: the instrument is %s" % ("holds" if genuine else "differs",
                                                          "genuine" if genuine else "NOT genuine"))
        self.ok = self.ok and genuine

    def step_credentials(self, step):
        path = step.get("file") or self.args.credential
        data = open(path, "rb").read()[:48]
        self.write(b"\x02" + data)
        n = self.expect("credentials", self.notification())
        if n is not None:
            status = {1: "stored", 2: "short write", 0xFF: "file not created"}.get(n[1] if len(n) > 1 else -1, "?")
            self.say("credentials: %s (%s)" % (status, n.hex()))
            self.ok = self.ok and n == b"\x23\x01"

    def step_scan(self, step):
        # An empty answer while the instrument is still joining: ask again a little later.
        for attempt in range(4):
            self.write(b"\x04")
            n = self.expect("scan", self.notification(timeout=30))
            if n is None:
                return
            count = n[2] if len(n) > 2 else 0
            if count:
                break
            time.sleep(2)
        self.say("scan: %d network(s)" % count)
        states = ["not held", "held", "connected", "connected, held"]
        for _ in range(count):
            v = self.read()
            if v is None or len(v) < 7:
                self.say("list read: no answer")
                self.ok = False
                return
            name = v[7:7 + v[6]].decode(errors="replace")
            self.say("  [%d/%d] %-31s %4d dBm %s%s" % (v[1] + 1, v[2], name, v[5] - 256 if v[5] > 127 else v[5],
                                                       "secured, " if v[4] else "", states[v[3] & 3]))

    def step_join(self, step):
        region = step.get("region", "00").encode()[:2].ljust(2, b"0")
        ssid = step["ssid"].encode()
        pw = step.get("passphrase", "").encode()
        secured = step.get("secured", 1 if pw else 0)
        self.write(b"\x03" + region + bytes([secured, len(ssid)]) + ssid + bytes([len(pw)]) + pw)
        self.result_0x24("join %s" % step["ssid"])

    def result_0x24(self, what):
        n = self.expect(what, self.notification(timeout=120))
        if n is None:
            return
        name = n[3:3 + n[2]].decode(errors="replace") if len(n) > 2 else ""
        self.say("%s: %s %s" % (what, "connected to" if n[1] == 1 else "failed", name))
        self.ok = self.ok and n[1] == 1

    def step_connect_index(self, step):
        self.write(bytes([0x05, step["index"]]))
        self.result_0x24("connect index %d" % step["index"])

    def step_remove_index(self, step):
        self.write(bytes([0x06, step["index"]]))
        n = self.expect("remove", self.notification(timeout=60))
        if n is not None:
            self.say("remove index %d: %s" % (step["index"], "removed" if n == b"\x26\x01" else "failed"))

    def step_confirm(self, step):
        self.write(b"\x07")
        self.say("confirm requested; waiting for the user's answer")
        n = self.notification(timeout=step.get("seconds", 60))
        if n == b"\x21\x01":
            self.say("the user accepted the connection")
        else:
            self.say("no acceptance came")

    def step_raw(self, step):
        self.write(bytes.fromhex(step["hex"]))
        n = self.notification(timeout=step.get("seconds", 2))
        self.say("raw %s: %s" % (step["hex"], n.hex() if n is not None else "no answer"))

    def step_wait(self, step):
        time.sleep(step.get("seconds", 1))

    def step_disconnect(self, step):
        self.control("le disconnect")
        self.say("disconnected")

    def run(self, steps):
        for step in steps:
            fn = getattr(self, "step_" + step.get("do", ""), None)
            if fn is None:
                self.say("unknown step %r" % step)
                self.ok = False
                continue
            fn(step)
        return 0 if self.ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--board", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--master-key", required=True)
    ap.add_argument("--credential", default="")
    ap.add_argument("--chip-log", default="")
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    if len(args.master_key) != 64:
        sys.exit("luc_app.py: the master key takes 64 hex characters")
    steps = json.load(open(args.script))
    sys.exit(App(args).run(steps))


if __name__ == "__main__":
    main()
