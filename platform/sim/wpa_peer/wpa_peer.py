#!/usr/bin/python3
"""A stand-in wpa_supplicant for the simulated board: the daemon's control
protocol on a Unix datagram socket, driving a simulated radio.

wpa_peer.py BOARD_ROOT RADIO.json

Socket: BOARD_ROOT/var/run/wpa_supplicant/wlan0. Log: BOARD_ROOT/var/log/wpa_peer.log
(passphrases masked). State for the board's udhcpc: BOARD_ROOT/var/run/wpa_peer.state.

Radio file: {"networks": [{"ssid": "home", "bssid": "02:00:00:00:00:01", "level": -48,
  "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "secret", "dhcp": true, "nameserver": true,
  "dhcp_after_ms": 0}],
  "assoc_ms": 300, "scan_ms": 200, "scan_empty": 0, "scan_fail": false}
A network's "ssid_hex" gives a name in hex instead (any bytes); "dhcp_after_ms" holds its
lease back for that long after each association (udhcpc -b keeps trying meanwhile).
"""
import json
import os
import select
import socket
import sys
import time

HEADER_SCAN = "bssid / frequency / signal level / flags / ssid\n"
HEADER_LIST = "network id / ssid / bssid / flags\n"
ESCAPES = {ord('"'): '\\"', ord("\\"): "\\\\", 0x1B: "\\e", ord("\n"): "\\n", ord("\r"): "\\r", ord("\t"): "\\t"}


def encode(raw):
    """The daemon's escaped form of a name."""
    return "".join(ESCAPES.get(b, chr(b) if 32 <= b < 127 else "\\x%02x" % b) for b in raw)


def parse_ssid(value):
    if value.startswith('"'):
        end = value.rfind('"')
        if end <= 0:
            return None
        raw = value[1:end].encode()
    else:
        if len(value) % 2:
            return None
        try:
            raw = bytes.fromhex(value)
        except ValueError:
            return None
    return raw if 0 < len(raw) <= 32 else None


def parse_psk(value):
    """A quoted passphrase is taken literally up to its last quote."""
    if value.startswith('"'):
        end = value.rfind('"')
        if end <= 0:
            return None
        text = value[1:end]
        return text if 8 <= len(text) <= 63 else None
    if len(value) == 64 and all(c in "0123456789abcdefABCDEF" for c in value):
        return value.lower()
    return None


class Peer:
    def __init__(self, board, radio_path):
        self.board = board
        self.radio = json.load(open(radio_path))
        for n in self.radio.get("networks", []):
            n["raw"] = bytes.fromhex(n["ssid_hex"]) if "ssid_hex" in n else n["ssid"].encode("utf-8")
        self.networks = {}  # id -> {ssid (bytes), psk, key_mgmt, priority, enabled}
        self.attached = set()
        self.state = "DISCONNECTED"
        self.current = None
        self.target = None
        self.lease_ready = False
        self.timers = []
        self.scans = 0
        self.scan_results = []
        self.country = "00"
        self.running = True
        self.path = os.path.join(board, "var/run/wpa_supplicant/wlan0")
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        os.makedirs(os.path.join(board, "var/log"), exist_ok=True)
        self.log_file = open(os.path.join(board, "var/log/wpa_peer.log"), "a", buffering=1)
        self.write_state()

    def log(self, text):
        self.log_file.write("%.3f %s\n" % (time.time(), text))

    @staticmethod
    def masked(cmd):
        parts = cmd.split(" ", 3)
        if len(parts) == 4 and parts[0] == "SET_NETWORK" and parts[2] == "psk":
            return " ".join(parts[:3]) + " [masked]"
        return cmd

    def write_state(self):
        ap = self.in_range(self.networks[self.current]["ssid"]) if self.current is not None else None
        dhcp = bool(ap and ap.get("dhcp", True))
        state = {"state": self.state, "ssid": encode(ap["raw"]) if ap else "", "dhcp": dhcp,
                 "lease": dhcp and self.state == "COMPLETED" and self.lease_ready,
                 "nameserver": bool(ap and ap.get("nameserver", True))}
        tmp = os.path.join(self.board, "var/run/wpa_peer.state.tmp")
        with open(tmp, "w") as f:
            json.dump(state, f)
        os.replace(tmp, os.path.join(self.board, "var/run/wpa_peer.state"))

    def event(self, text):
        self.log("event " + text)
        for addr in list(self.attached):
            try:
                self.sock.sendto(("<3>" + text).encode(), addr)
            except OSError:
                self.attached.discard(addr)

    def later(self, ms, fn):
        self.timers.append((time.monotonic() + ms / 1000.0, fn))

    def in_range(self, raw):
        for n in self.radio.get("networks", []):
            if n["raw"] == raw:
                return n
        return None

    # Association
    def associate(self, nid):
        self.target = nid
        self.current = None
        self.state = "ASSOCIATING"
        self.write_state()
        self.later(self.radio.get("assoc_ms", 300), lambda: self.finish(nid))

    def finish(self, nid):
        if self.target != nid or nid not in self.networks:
            return
        net = self.networks[nid]
        ap = self.in_range(net["ssid"])
        self.target = None
        if ap is None or not net["enabled"]:
            self.state = "SCANNING"
            self.write_state()
            return
        secured = bool(ap.get("passphrase"))
        if net["key_mgmt"] == "NONE":
            ok = not secured
        else:
            ok = secured and net["psk"] == ap["passphrase"]
        if not ok:
            self.state = "DISCONNECTED"
            self.write_state()
            self.event('CTRL-EVENT-SSID-TEMP-DISABLED id=%d ssid="%s" auth_failures=1 duration=10 reason=WRONG_KEY'
                       % (nid, encode(net["ssid"])))
            return
        self.state = "COMPLETED"
        self.current = nid
        delay = ap.get("dhcp_after_ms", 0)
        self.lease_ready = delay <= 0
        if delay > 0:
            self.later(delay, lambda: self.lease_after(nid))
        self.write_state()
        self.event("CTRL-EVENT-CONNECTED - Connection to %s completed [id=%d id_str=]" % (ap["bssid"], nid))

    def lease_after(self, nid):
        if self.current == nid and self.state == "COMPLETED":
            self.lease_ready = True
            self.write_state()

    def disconnect(self):
        was = self.current
        self.current = None
        self.target = None
        self.state = "DISCONNECTED"
        self.write_state()
        if was is not None:
            self.event("CTRL-EVENT-DISCONNECTED bssid=00:00:00:00:00:00 reason=3 locally_generated=1")

    def autojoin(self):
        """Joins the highest-priority enabled network in range by itself."""
        if self.state in ("COMPLETED", "ASSOCIATING"):
            return
        best = None
        for nid, n in sorted(self.networks.items()):
            if n["enabled"] and n["ssid"] and self.in_range(n["ssid"]):
                if best is None or n["priority"] > self.networks[best]["priority"]:
                    best = nid
        if best is not None:
            self.associate(best)

    # Commands
    def handle(self, cmd, addr):
        self.log("cmd " + self.masked(cmd))
        words = cmd.split(" ")
        verb = words[0]
        if verb == "PING":
            return "PONG\n"
        if verb == "ATTACH":
            self.attached.add(addr)
            return "OK\n"
        if verb == "DETACH":
            self.attached.discard(addr)
            return "OK\n"
        if verb == "STATUS":
            if self.state == "COMPLETED":
                n = self.networks[self.current]
                ap = self.in_range(n["ssid"])
                return ("bssid=%s\nfreq=2437\nssid=%s\nid=%d\nmode=station\nkey_mgmt=%s\nwpa_state=COMPLETED\n"
                        "address=02:00:00:00:00:ff\n" % (ap["bssid"], encode(n["ssid"]), self.current,
                                                           "NONE" if n["key_mgmt"] == "NONE" else "WPA2-PSK"))
            return "wpa_state=%s\naddress=02:00:00:00:00:ff\n" % self.state
        if verb == "SCAN":
            self.scans += 1
            n = self.scans
            self.later(self.radio.get("scan_ms", 200), lambda: self.scan_done(n))
            return "OK\n"
        if verb == "SCAN_RESULTS":
            out = HEADER_SCAN
            for ap in self.scan_results:
                out += "%s\t2437\t%d\t%s\t%s\n" % (ap["bssid"], ap.get("level", -60), ap.get("flags", "[ESS]"),
                                                   encode(ap["raw"]))
            return out
        if verb == "LIST_NETWORKS":
            out = HEADER_LIST
            for nid, n in sorted(self.networks.items()):
                flags = "[CURRENT]" if nid == self.current else ("" if n["enabled"] else "[DISABLED]")
                out += "%d\t%s\tany\t%s\n" % (nid, encode(n["ssid"]), flags)
            return out
        if verb == "ADD_NETWORK":
            nid = max(self.networks) + 1 if self.networks else 0  # as the daemon numbers them
            self.networks[nid] = {"ssid": b"", "psk": None, "key_mgmt": "WPA-PSK", "priority": 0, "enabled": False}
            return "%d\n" % nid
        if verb == "SET_NETWORK" and len(words) >= 4:
            return self.set_network(words[1], words[2], cmd.split(" ", 3)[3])
        if verb in ("ENABLE_NETWORK", "DISABLE_NETWORK", "SELECT_NETWORK", "REMOVE_NETWORK") and len(words) == 2:
            return self.network_verb(verb, words[1])
        if verb == "REASSOCIATE":
            if self.current is None:
                self.state = "SCANNING"
                self.autojoin()
            return "OK\n"
        if verb == "SIGNAL_POLL":
            if self.state != "COMPLETED":
                return "FAIL\n"
            ap = self.in_range(self.networks[self.current]["ssid"])
            return "RSSI=%d\nLINKSPEED=65\nNOISE=9999\nFREQUENCY=2437\n" % ap.get("level", -60)
        if verb == "SET" and len(words) == 3 and words[1] == "country":
            self.country = words[2]
            return "OK\n"
        if verb == "TERMINATE":
            self.running = False
            return "OK\n"
        return "UNKNOWN COMMAND\n"

    def scan_done(self, n):
        self.event("CTRL-EVENT-SCAN-STARTED ")
        if self.radio.get("scan_fail"):
            self.event("CTRL-EVENT-SCAN-FAILED ret=-16")
            return
        self.scan_results = [] if n <= self.radio.get("scan_empty", 0) else list(self.radio.get("networks", []))
        self.event("CTRL-EVENT-SCAN-RESULTS ")

    def set_network(self, nid, field, value):
        try:
            n = self.networks[int(nid)]
        except (ValueError, KeyError):
            return "FAIL\n"
        if field == "ssid":
            raw = parse_ssid(value)
            if raw is None:
                return "FAIL\n"
            n["ssid"] = raw
        elif field == "psk":
            psk = parse_psk(value)
            if psk is None:
                return "FAIL\n"
            n["psk"] = psk
        elif field == "key_mgmt":
            if value not in ("NONE", "WPA-PSK", "SAE", "WPA-PSK SAE"):
                return "FAIL\n"
            n["key_mgmt"] = value
        elif field == "priority":
            try:
                n["priority"] = int(value)
            except ValueError:
                return "FAIL\n"
        else:
            return "FAIL\n"
        return "OK\n"

    def network_verb(self, verb, arg):
        if arg == "all":
            ids = list(self.networks)
        else:
            try:
                ids = [int(arg)]
            except ValueError:
                return "FAIL\n"
            if ids[0] not in self.networks:
                return "FAIL\n"
        if verb in ("REMOVE_NETWORK", "DISABLE_NETWORK"):
            for nid in ids:
                if nid in (self.current, self.target):
                    self.disconnect()
                if verb == "REMOVE_NETWORK":
                    del self.networks[nid]
                else:
                    self.networks[nid]["enabled"] = False
            return "OK\n"
        if verb == "ENABLE_NETWORK":
            for nid in ids:
                self.networks[nid]["enabled"] = True
            self.later(0, self.autojoin)
            return "OK\n"
        nid = ids[0]  # SELECT_NETWORK: this one enabled, the others disabled
        for other in self.networks:
            self.networks[other]["enabled"] = other == nid
        self.associate(nid)
        return "OK\n"

    def run(self):
        while self.running:
            now = time.monotonic()
            due = sorted((t for t in self.timers if t[0] <= now), key=lambda t: t[0])
            self.timers = [t for t in self.timers if t[0] > now]
            for _, fn in due:
                fn()
            wait = min([t[0] for t in self.timers], default=now + 0.2) - time.monotonic()
            if not os.path.exists(self.path):  # the board is gone
                break
            r, _, _ = select.select([self.sock], [], [], max(0.0, min(wait, 0.2)))
            if not r:
                continue
            data, addr = self.sock.recvfrom(4096)
            try:
                reply = self.handle(data.decode("utf-8", "replace"), addr)
            except Exception as e:  # a bad command never stops the daemon
                self.log("error %r" % e)
                reply = "FAIL\n"
            if addr:
                try:
                    self.sock.sendto(reply.encode(), addr)
                except OSError:
                    pass
        self.log("terminated")
        if os.path.exists(self.path):
            os.unlink(self.path)


def main():
    Peer(sys.argv[1], sys.argv[2]).run()


if __name__ == "__main__":
    main()
