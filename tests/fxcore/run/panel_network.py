#!/usr/bin/python3
"""Bluetooth, Wi-Fi and a cloud update end to end: the Python test panel pairs
and renames the instrument (simulated chip), switches Wi-Fi on, scans and
joins a network of the simulated radio (NTF 54), then answers two update
offers of the cloud peer. The first download is corrupt: NTF 214 reports the
failure, audio plays again and Bluetooth comes back. The second is accepted,
downloaded, checked and applied: NTF 214 runs up to phase 3.

    panel_network.py FXCORE SOURCE_DIR CODEC_PLUGIN EFX_DATA MAKE_KFWC KEY
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tests/support/peers"))
import panel_peer as pp  # noqa: E402
from run_helpers import HANG  # noqa: E402

check = pp.check
PASS = "stage-secret-42"
RADIO = {"assoc_ms": 300, "scan_ms": 200, "networks": [
    {"ssid": "Stage Net", "bssid": "02:00:00:00:30:01", "level": -48, "flags": "[WPA2-PSK-CCMP][ESS]",
     "passphrase": PASS},
    {"ssid": "Backstage", "bssid": "02:00:00:00:30:02", "level": -71, "flags": "[ESS]"}]}


def ntf(peer, cmd, timeout=HANG, payload=None):
    m = peer.wait_for(lambda m: m.kind == pp.NTF and m.cmd == cmd and (payload is None or m.payload == payload),
                      max(timeout, HANG))
    check(m is not None, "no NTF %d%s" % (cmd, "" if payload is None else " %r" % payload))
    return m


def entries(page):
    n = page.u32(1)
    return [(page.payload[12 + 35 * i:12 + 35 * i + 33].split(b"\0")[0].decode(), page.payload[12 + 35 * i + 34])
            for i in range(n)]


class Cloud:
    """The cloud peer on 127.0.0.1 with the board's server settings and a credential."""

    def __init__(self, work, board):
        self.dir = os.path.join(work, "cloud")
        os.makedirs(os.path.join(self.dir, "files"))
        subprocess.run([os.path.join(SOURCE, "platform/sim/cloud_peer/make_pki"), os.path.join(self.dir, "pki"),
                        str(int(time.time()) - 30 * 86400)], check=True, stdout=subprocess.DEVNULL)
        self.script = {}
        self.write()
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/cloud_peer/cloud_peer.py"), "--cert",
             os.path.join(self.dir, "pki/valid.crt"), "--key", os.path.join(self.dir, "pki/server.key"),
             "--port-file", os.path.join(self.dir, "port"), "--log", os.path.join(self.dir, "requests.jsonl"),
             "--script", os.path.join(self.dir, "script.json"), "--files", os.path.join(self.dir, "files"),
             "--lifetime", "300"], stdout=open(os.path.join(self.dir, "peer.out"), "w"), stderr=subprocess.STDOUT)
        port_file = os.path.join(self.dir, "port")
        for _ in range(200):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.05)
        self.port = open(port_file).read().strip()
        open(os.path.join(board, "etc/hosts"), "w").write(
            "127.0.0.1 localhost\n127.0.0.1 api.r382.test staging.r382.test dev.r382.test files.r382.test\n")
        os.makedirs(os.path.join(board, "etc/ssl/certs"), exist_ok=True)
        shutil.copy(os.path.join(self.dir, "pki/ca.crt"), os.path.join(board, "etc/ssl/certs/ca-certificates.crt"))
        open(os.path.join(board, "usr/local/R382/cloud_server.txt"), "w").write(
            "host=api.r382.test\nrest_port=%s\nws_port=%s\n" % (self.port, self.port))
        cloud = os.path.join(board, "usr/local/R382/UserData/Cloud")
        os.makedirs(cloud, exist_ok=True)
        open(os.path.join(cloud, "lu_credential.dat"), "wb").write(os.urandom(48))

    def write(self):
        tmp = os.path.join(self.dir, "script.json.tmp")
        json.dump(self.script, open(tmp, "w"))
        os.rename(tmp, os.path.join(self.dir, "script.json"))

    def offer(self, container, version, checksum=None):
        """Offers the container over the WebSocket; an ota_request gets its URL."""
        name = "offer%d.kfwc" % len(self.script.get("ws_out", []))
        data = open(container, "rb").read()
        open(os.path.join(self.dir, "files", name), "wb").write(data)
        self.script.setdefault("ws_out", []).append(
            {"json": {"type": "ota_available", "id": name, "payload": {
                "version": version, "size": len(data), "release_notes": {"en": "Tighter low end"}}}})
        self.script["ota_offer"] = {"url": "https://files.r382.test:%s/signed/%s" % (self.port, name),
                                    "size": len(data), "version": version,
                                    "checksum": "sha256:" + (checksum or hashlib.sha256(data).hexdigest())}
        self.write()

    def sent(self, kind):
        path = os.path.join(self.dir, "requests.jsonl")
        if not os.path.exists(path):
            return []
        lines = [json.loads(line) for line in open(path) if line.strip()]
        return [r["json"] for r in lines if r.get("ws") == "recv" and (r.get("json") or {}).get("type") == kind]


def main():
    # The board is laid by hand: the radio, the cloud and Bluetooth on before fxcore starts.
    work = tempfile.mkdtemp(prefix="panel_network.", dir=os.environ.get("TMPDIR"))
    board = os.path.join(work, "board")
    chip = cloud = fx = None
    try:
        out = os.path.join(work, "out")
        os.makedirs(out)
        pp.write_sine(os.path.join(work, "in.wav"), seconds=120)
        env = dict(os.environ, BOARD_ROOT=board, BOARD_TOOLS=os.path.join(SOURCE, "platform/sim/board_tools"),
                   FX_SIM_INPUT=os.path.join(work, "in.wav"), FX_SIM_OUTPUT=out)
        subprocess.run([os.path.join(SOURCE, "platform/tools/board/make_board"), board, "--codec-plugin", sys.argv[3],
                        "--efx-data", sys.argv[4]], check=True, stdout=subprocess.DEVNULL, env=env)
        os.makedirs(os.path.join(board, "var/lib"), exist_ok=True)
        json.dump(RADIO, open(os.path.join(board, "var/lib/wifi_radio.json"), "w"))
        gp = os.path.join(board, "usr/local/R382/UserData/Global/global_pram.json")
        text = open(gp).read()
        open(gp, "w").write(text.replace('"bluetoothOnf":\t"OFF"', '"bluetoothOnf":\t"ON"'))
        cloud = Cloud(work, board)
        # Two containers: the one accepted, and the same with a checksum that does not match.
        rootfs = os.path.join(work, "rootfs.img")
        open(rootfs, "wb").write(b"rootfs of the update\n" * 4000)
        container = os.path.join(work, "ota.kfwc")
        subprocess.run([sys.argv[5], "--key", sys.argv[6], "--out", container, "--version-code", "0x01040000",
                        "--version-text", "105_206_1.4.0", "--entry", "rootfs=" + rootfs], check=True,
                       stdout=subprocess.DEVNULL)

        peer_log = open(os.path.join(work, "peer.log"), "w")
        peer = pp.PanelPeer(board, log=peer_log)
        chip = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "platform/sim/bt_chip/bt_chip_sim.py"),
                                 "--board", board, "--log", os.path.join(work, "bt_chip.jsonl"), "--lifetime", "300"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.islink(os.path.join(board, "dev/ttySTM2")):
                break
            time.sleep(0.05)
        log_path = os.path.join(work, "fxcore.log")
        fx = subprocess.Popen([sys.argv[1]], stdout=open(log_path, "w"), stderr=subprocess.STDOUT, env=env)
        peer.expect(pp.CMD_STARTUP_DONE, pp.NTF, timeout=60)

        # Bluetooth on from the setting: its start result, pairing, a new name.
        ntf(peer, 221, 30, pp.words(1))
        peer.send(pp.CH_UI, 227, pp.REQ)
        ntf(peer, 224, payload=pp.words(0))
        peer.send(pp.CH_UI, 226, pp.REQ)
        ntf(peer, 224, payload=pp.words(1))
        peer.send(pp.CH_UI, 231, pp.REQ, payload=pp.text("Stage Rig", 32))
        ntf(peer, 233, payload=pp.text("Stage Rig", 32))

        # Wi-Fi: on (the answer, then the driver's report), a scan, a join.
        peer.send(pp.CH_UI, 50, pp.REQ)
        check(peer.expect(50, pp.RES).payload == pp.words(1), "RES 50")
        check(peer.expect(50, pp.RES, timeout=30).payload == pp.words(1), "the driver did not come up")
        peer.send(pp.CH_UI, 52, pp.REQ, payload=pp.words(0))
        page = peer.expect(52, pp.RES, timeout=30)
        check(page.payload[:12] == pp.words(0, 2, 2), "RES 52 %r" % page.payload[:12])
        check(sorted(entries(page)) == [("Backstage", 0), ("Stage Net", 1)], "the scan %r" % entries(page))
        peer.send(pp.CH_UI, 53, pp.REQ, payload=pp.text("Stage Net", 33) + pp.text(PASS, 64))
        joined = ntf(peer, 54, 60)
        check(joined.payload == pp.words(0) + pp.text("Stage Net", 33), "NTF 54 %r" % joined.payload)
        status = peer.ask(55, length=38)
        check(status.payload[:37] == pp.words(1) + pp.text("Stage Net", 33), "RES 55 %r" % status.payload)
        for _ in range(300):
            if cloud.sent("status"):
                break
            peer.pump(0.1)
        check(cloud.sent("status"), "the cloud link did not come up")

        # Offer 1, corrupt on the way: the check finds it, 213 starts it, 214 reports the failure;
        # audio and Bluetooth come back.
        cloud.offer(container, "1.4.0", checksum="00" * 32)
        info = ntf(peer, 210, 30)
        check(info.payload[:8] == pp.text("1.4.0", 8) and info.payload[8:8 + 15] == b"Tighter low end",
              "NTF 210 %r" % info.payload[:24])
        peer.send(pp.CH_UI, 211, pp.REQ)
        checked = ntf(peer, 212)
        check(checked.payload[:12] == pp.words(1) + pp.text("1.4.0", 8), "NTF 212 %r" % checked.payload[:12])
        peer.received.clear()
        peer.send(pp.CH_UI, 213, pp.REQ)
        ntf(peer, 214, 60, pp.words(100, 4))
        ntf(peer, 221, 30, pp.words(1))
        restarted = time.monotonic()
        check(cloud.sent("ota_request") and cloud.sent("ota_request")[0].get("payload") == {"version": "1.4.0"},
              "the update request %r" % cloud.sent("ota_request"))
        peer.pump(4.0)

        # Offer 2, accepted: progress in phase 0, then complete.
        peer.received.clear()
        cloud.offer(container, "1.4.0")
        ntf(peer, 210, 30)
        peer.send(pp.CH_UI, 213, pp.REQ)
        ntf(peer, 214, 120, pp.words(100, 3))
        progress = [(m.u32(0), m.u32(1)) for m in peer.received if m.cmd == 214 and m.kind == pp.NTF]
        running = [p for p, phase in progress if phase == 0]
        check(running and running == sorted(running) and progress[-1] == (100, 3), "NTF 214 %r" % progress)
        stopped = time.monotonic()
        log = open(log_path, errors="replace").read()
        check("[OtaApply] Apply completed. Waiting for user reboot." in log, "no completed apply")
        check(PASS not in log and PASS not in open(os.path.join(board, "var/log/wpa_peer.log")).read(),
              "the passphrase is in a log")

        # The audio between the failed update and the accepted one (the codec's
        # recording starts again when the audio restarts).
        missed = pp.missed_periods(log)
        level = pp.rms_before_end(os.path.join(out, "out1.wav"), skip_s=1.0, span_s=1.0)
        if missed:
            print("the codec missed %d periods: the level check is left out" % missed)
        else:
            check(level > 1e-3, "no audio after the failed update (RMS %.5f)" % level)
        peer.power_off()
        rc = None
        for _ in range(300):
            rc = fx.poll()
            if rc is not None:
                break
            peer.pump(0.1)
        check(rc == 0, "exit status %r" % rc)
        print("ok (audio after the failed update %.5f over %.1f s)" % (level, stopped - restarted))
        shutil.rmtree(work, ignore_errors=True)
        work = None
        return 0
    finally:
        for p in (fx, chip, cloud.proc if cloud else None):
            pp.stop(p)
        pp.stop_wpa_supplicant(board)
        if work:
            print("kept in %s" % work)


if __name__ == "__main__":
    pp.run_test(main)
