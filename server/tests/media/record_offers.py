#!/usr/bin/env python3
"""Records real publisher offers from headless Chromium into offers/*.sdp (the SDP fixtures).

Usage: record_offers.py [chromium binary]. Serves record_offers.html on loopback, lets Chromium
(fake devices) make its offers, writes each one next to this script and exits.
"""
import http.server
import json
import pathlib
import subprocess
import sys
import tempfile
import threading

HERE = pathlib.Path(__file__).resolve().parent
CHROMIUM = sys.argv[1] if len(sys.argv) > 1 else "chromium"
done = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = (HERE / "record_offers.html").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        offers = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        self.send_response(204)
        self.end_headers()
        if "error" in offers:
            print("chromium:", offers["error"], file=sys.stderr)
        for name, sdp in offers.items():
            if name != "error":
                (HERE / "offers" / f"{name}.sdp").write_text(sdp)
                print("wrote offers/%s.sdp" % name)
        done.set()


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
with tempfile.TemporaryDirectory() as profile:
    browser = subprocess.Popen([
        CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
        f"--user-data-dir={profile}", f"http://127.0.0.1:{server.server_port}/",
    ], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = done.wait(60)
    browser.terminate()
    browser.wait()
sys.exit(0 if ok else 1)
