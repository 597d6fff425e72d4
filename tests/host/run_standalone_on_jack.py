#!/usr/bin/env python3
"""Runs the built Standalone as a player starts it: on a JACK server (with the dummy driver,
under a name of its own) it registers its ports, connects them and passes a tone played
through it; with no JACK server it still starts and says which audio device it uses. The
script starts and stops every process itself, by its id.

Usage: run_standalone_on_jack.py STANDALONE
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from jack_rig import JackServer, rms_of, write_input

STANDALONE = pathlib.Path(sys.argv.pop(1)).resolve()

# The Standalone keeps its settings here; a player who has unmuted the input (the window
# mutes it on a first start, against feedback through a microphone) has this.
UNMUTED_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
"""


class Standalone:
    """The Standalone under a display (the test's own, or a virtual one), its output read
    line by line."""

    def __init__(self, env):
        command = [str(STANDALONE)]
        if not env.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + command
        # A session of its own, so that stopping it also stops a virtual display started for it.
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, start_new_session=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, prefix, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            for line in self.lines:
                if line.startswith(prefix):
                    return line
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("no line starting %r; output: %r" % (prefix, self.lines))

    def stop(self):
        """Ends the process group this object started (its id is the first process's)."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.reader.join(timeout=5)


class StandaloneOnJack(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="sarvokfx-standalone-"))
        home = self.work / "home"
        (home / ".config").mkdir(parents=True)
        (home / ".config" / "SarvokFX.settings").write_text(UNMUTED_SETTINGS)
        self.jack = JackServer(dict(os.environ, HOME=str(home)), "standalone")

    def tearDown(self):
        self.jack.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_plays_through_a_running_jack_server(self):
        self.jack.start()
        app = Standalone(self.jack.env)
        try:
            line = app.wait_for_line("SarvokFX: ")
            self.assertRegex(line, r'^SarvokFX: audio through JACK "system" at 48000 Hz, 256 samples per block, 2 in / 2 out$')

            ports = self.jack.wait_for_ports("SarvokFX:out_2")
            for port in ("SarvokFX:in_1", "SarvokFX:in_2", "SarvokFX:out_1", "SarvokFX:out_2"):
                self.assertIn(port + "\n", ports)
            # It connects itself to the server's system ports, as a player expects.
            self.assertIn("system:playback_1\n   SarvokFX:out_1", self.jack.ports(connections=True))

            tone = self.work / "tone.wav"
            write_input(tone)
            recorded = self.jack.play_through("SarvokFX", tone, self.work / "through.wav")
            self.assertIsNone(app.process.poll(), "the Standalone stopped while playing")
            # Program 0's distortion of the tone; silence in would be about 0.
            level = rms_of(recorded)
            print("[ figure ] RMS of the tone through the Standalone: %.4f" % level, file=sys.stderr)
            self.assertGreater(level, 0.05)
        finally:
            app.stop()

    def test_starts_without_a_jack_server_and_says_what_it_uses(self):
        app = Standalone(self.jack.env)  # the server is not started
        try:
            line = app.wait_for_line("SarvokFX: ")
            # A machine with a sound card plays through ALSA; one without says so.
            self.assertRegex(line, r"^SarvokFX: (audio through ALSA .*|no audio device is open \(ALSA: .*; JACK: none\); "
                                   r"choose one in Options > Audio/MIDI Settings)$")
            time.sleep(1)
            self.assertIsNone(app.process.poll(), "the Standalone did not keep running")
        finally:
            app.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
