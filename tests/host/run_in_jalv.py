#!/usr/bin/env python3
"""Runs the built LV2 bundle in a second, independent host: jalv on a JACK server with
the dummy driver, fed from a WAV file and recorded by ecasound. Checks that the plug-in
loads, processes (signal comes out), and restores a saved state (a state with drive 0
and "out gain" 0.5 halves the level). The script starts and stops every server itself.

Usage: run_in_jalv.py BUNDLE_DIR PLUGIN_URI
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from jack_rig import INPUT_RMS, JackServer, rms_of, stop, write_input

BUNDLE = pathlib.Path(sys.argv.pop(1)).resolve()
URI = sys.argv.pop(1)


def state_block(params):
    """A saved state as the plug-in writes it: magic, length, one line of XML, a zero."""
    xml = '<?xml version="1.0" encoding="UTF-8"?> <PARAMS>' + "".join(
        '<PARAM id="%s" value="%s"/>' % (pid, value) for pid, value in params.items()) + "</PARAMS>"
    text = xml.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


def juce_base64(data):
    """The LV2 wrapper stores the block in the framework's own text form: the byte count,
    a dot, then the bits in little-endian order, six at a time, from its own alphabet."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    count = len(data) * 8 // 6 + 3
    return "%d." % len(data) + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range(count))


def write_state_dir(directory, params):
    """A jalv state folder whose state holds the plug-in's block, as the plug-in stores it."""
    directory.mkdir(parents=True, exist_ok=True)
    encoded = juce_base64(state_block(params))
    (directory / "manifest.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\trdfs:seeAlso <state.ttl> .\n" % URI)
    (directory / "state.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "<> a pset:Preset ;\n\tlv2:appliesTo <%s> ;\n"
        "\tstate:state [ <%s:StateString> \"%s\" ] .\n" % (URI, URI, encoded))


class JalvHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="sarvokfx-jalv-"))
        lv2 = cls.work / "home" / ".lv2"
        lv2.mkdir(parents=True)
        shutil.copytree(BUNDLE, lv2 / BUNDLE.name)
        cls.jack = JackServer(dict(os.environ, HOME=str(cls.work / "home"), LV2_PATH=str(lv2)), "jalv")
        cls.env = cls.jack.env
        cls.input = cls.work / "in.wav"
        write_input(cls.input)
        cls.jack.start()

    @classmethod
    def tearDownClass(cls):
        cls.jack.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_plugin(self, name, extra_args=()):
        """Starts jalv, plays the input through it with ecasound, returns the recording."""
        jalv = subprocess.Popen(["jalv", "-n", name, *extra_args, URI], env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            ports = self.jack.wait_for_ports(name + ":audio_out_2")
            self.assertIn(name + ":audio_in_1", ports)
            output = self.jack.play_through(name, self.input, self.work / (name + ".wav"))
            self.assertIsNone(jalv.poll(), "jalv stopped while playing")
            return output
        finally:
            jalv.stdin.close()
            stop(jalv)
            jalv.stdout.close()

    def test_loads_runs_and_restores_a_saved_state(self):
        played = self.run_plugin("sarvokfx")
        played_rms = rms_of(played)
        self.assertGreater(played_rms, 0.05, "no signal from the factory sound")

        clean = self.work / "clean-state"
        write_state_dir(clean, {"drive": "0.0", "out gain": "0.5", "wet": "0.0"})
        restored_rms = rms_of(self.run_plugin("sarvokfx-state", ["-l", str(clean)]))
        # Drive 0 bypasses the distortion: the input comes out at half its level.
        self.assertAlmostEqual(restored_rms / INPUT_RMS, 0.5, delta=0.03)
        self.assertNotAlmostEqual(restored_rms, played_rms, delta=0.02)


if __name__ == "__main__":
    unittest.main(verbosity=2)
