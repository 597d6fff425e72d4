#!/usr/bin/env python3
"""Checks the built LV2 bundle as the LV2 tools see it: lv2_validate accepts its Turtle,
lv2info lists the plug-in with complete metadata and the ten presets, and the Turtle
declares the 24 parameters with their names, ranges, defaults and choice values."""
import os
import pathlib
import re
import subprocess
import sys
import unittest

BUNDLE = pathlib.Path(sys.argv.pop(1)).resolve()
URI = sys.argv.pop(1)

PARAMETERS = [
    # symbol, name, minimum, maximum, default, choices (in index order)
    ("curve", "Curve", 0, 5, 2, ["SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz"]),
    ("cab_ir", "Cab IR", 0, 4, 4, ["None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)",
                                   "Thrash V30 (mono)", "Death Metal V30 SM7B (mono)"]),
    ("drive", "Drive", 0, 1, 1, None),
    ("threshold", "Fold Threshold", -60, 0, -35, None),
    ("enable_20cab_20sim", "Enable Cab Sim", 0, 1, 1, ["Off", "On"]),
    ("colour_20amount", "Colour Amount", -1, 1, -0.624, None),
    ("eqlow", "EQ Low", -1, 1, -0.128, None),
    ("eqmid", "EQ Mid", -1, 1, -0.522, None),
    ("eqhigh", "EQ High", -1, 1, -0.117, None),
    ("cascade_20stages", "Soft Cascade Stages", 1, 4, 3, None),
    ("tanh_20mode", "Tanh Mode", 0, 3, 0, None),
    ("mix", "Mix", 0, 1, 1, None),
    ("out_20gain", "Output Gain", 0, 2, 0.691, None),
    ("gate", "Gate Threshold dB", -120, -20, -70.4, None),
    ("post-clip_20mode", "Post-clip Mode", 0, 2, 1, ["None", "Soft", "Hard"]),
    ("oversampling_20enabled", "Oversampling", 0, 1, 1, ["Off", "On"]),
    ("wet", "Wet", 0, 1, 0, None),
    ("decay", "Decay", 0.1, 20, 3, None),
    ("damp", "Damping", 0, 1, 0.5, None),
    ("diffusion", "Diffusion", 0, 1, 0.7, None),
    ("size", "Size", 0.5, 2, 1.5, None),
    ("width", "Stereo Width", 0, 1, 1, None),
    ("modAmount", "Mod Amount", 0, 0.01, 0.002, None),
    ("modRate", "Mod Rate", 0.01, 2, 0.3, None),
]

PROGRAMS = ["Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
            "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT"]


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def parameter_block(symbol):
    text = (BUNDLE / "dsp.ttl").read_text(encoding="utf-8")
    match = re.search(r"\nplug:" + re.escape(symbol) + r"\n\ta lv2:Parameter ;(.*?) \.\n", text, re.S)
    return match.group(1) if match else None


class Bundle(unittest.TestCase):
    def test_lv2_validate_notes_only_the_enumeration_markers(self):
        # Hosts read lv2:portProperty lv2:enumeration / lv2:toggled on a parameter to show
        # its choices by name; the schema defines that property for ports only. Those notes,
        # one per marker, are the only thing lv2_validate may report.
        files = sorted(str(p) for p in BUNDLE.glob("*.ttl"))
        result = run("lv2_validate", *files)
        report = result.stdout + result.stderr
        errors = re.findall(r"error: (.*?)\n\s+(\S+)\n\s+(\S+)\n\s+(\S+)", report)
        markers = [(symbol, prop) for symbol, _, _, _, _, choices in PARAMETERS if choices
                   for prop in (["enumeration", "toggled"] if choices == ["Off", "On"] else ["enumeration"])]
        expected = sorted(("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", URI + ":" + symbol,
                           "http://lv2plug.in/ns/lv2core#portProperty", "http://lv2plug.in/ns/lv2core#" + prop)
                          for symbol, prop in markers)
        self.assertEqual(sorted(errors), expected, report)
        self.assertIn("Found %d errors" % len(expected), report)

    def test_lv2info_lists_plugin_metadata_and_presets(self):
        env = dict(os.environ, LV2_PATH=str(BUNDLE.parent) + ":/usr/lib/lv2")
        result = run("lv2info", URI, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertRegex(out, r"Name:\s+SarvokFX\n")
        # Hosts file it with the distortions (the class names come from the LV2 core bundle).
        self.assertRegex(out, r"Class:\s+Distortion( Plugin)?\n")
        self.assertRegex(out, r"Author:\s+Sarvok Audio\n")
        self.assertRegex(out, r"Author Email:\s+mailto:support@sarvokfx.dev\n")
        self.assertRegex(out, r"Author Homepage:\s+https://sarvokfx.dev\n")
        self.assertNotIn("file://" + str(BUNDLE) + "/support", out)
        presets = re.search(r"Presets:(.*?)\n\n", out, re.S).group(1).split()
        self.assertEqual(sorted(" ".join(presets).split()), sorted(" ".join(PROGRAMS).split()))
        for name in PROGRAMS:
            self.assertRegex(out, r"\n\s+" + re.escape(name) + r"\n")
        self.assertEqual(len(re.findall(r"\n\tPort \d+:", out)), 9)  # 4 audio, 2 atom, 3 host controls

    def test_declares_the_24_parameters(self):
        text = (BUNDLE / "dsp.ttl").read_text(encoding="utf-8")
        writable = re.search(r"patch:writable(.*?);", text, re.S).group(1)
        symbols = re.findall(r"plug:([^\s,]+)", writable)
        self.assertEqual(symbols, [p[0] for p in PARAMETERS])

        for symbol, name, minimum, maximum, default, choices in PARAMETERS:
            with self.subTest(symbol=symbol):
                block = parameter_block(symbol)
                self.assertIsNotNone(block)
                self.assertIn(f'rdfs:label "{name}" ;', block)
                self.assertAlmostEqual(float(re.search(r"lv2:minimum (\S+)", block).group(1)), minimum, places=6)
                self.assertAlmostEqual(float(re.search(r"lv2:maximum (\S+)", block).group(1)), maximum, places=6)
                self.assertAlmostEqual(float(re.search(r"lv2:default (\S+)", block).group(1)), default, places=6)
                # Hosts show a switch as a toggle and step a choice through whole values.
                kind = "Float" if choices is None else "Bool" if choices == ["Off", "On"] else "Int"
                self.assertIn("rdfs:range atom:%s ;" % kind, block)
                marker = re.search(r"lv2:portProperty ([^;]*);", block)
                if choices is None:
                    self.assertIsNone(marker)
                else:
                    self.assertIn("lv2:enumeration", marker.group(1))
                points = re.findall(r'rdfs:label "([^"]+)" ;\s*rdf:value (\S+) ;', block)
                if choices is None:
                    self.assertEqual(points, [])
                else:
                    # A host shows the label and sends the value: each name must select its own index.
                    self.assertEqual([(label, float(value)) for label, value in points],
                                     [(label, float(index)) for index, label in enumerate(choices)])

    def test_turtle_has_none_of_the_faults_an_lv2_linter_finds(self):
        """What lv2lint reported on the bundle, checked in the Turtle itself: float ranges
        written as integers, no licence, no units, no descriptions, the deprecated ui:resize."""
        dsp = (BUNDLE / "dsp.ttl").read_text(encoding="utf-8")
        ui = (BUNDLE / "ui.ttl").read_text(encoding="utf-8")
        self.assertRegex(dsp, r"\tdoap:license <[^>]+> ;")
        units = {"threshold": "db", "gate": "db", "decay": "s", "modRate": "hz"}
        described = {"curve", "cab_ir", "enable_20cab_20sim", "threshold", "oversampling_20enabled",
                     "colour_20amount", "eqlow", "eqmid", "eqhigh", "cascade_20stages", "tanh_20mode", "wet"}
        for symbol, _, _, _, _, choices in PARAMETERS:
            with self.subTest(symbol=symbol):
                block = parameter_block(symbol)
                if choices is None:
                    for key in ("minimum", "maximum", "default"):
                        value = re.search(r"lv2:%s (\S+)" % key, block).group(1)
                        self.assertRegex(value, r"^-?[0-9]+\.[0-9]+$", key + " is not a decimal")
                unit = re.search(r"units:unit units:(\w+) ;", block)
                self.assertEqual(unit.group(1) if unit else None, units.get(symbol))
                comment = re.search(r'rdfs:comment "((?:[^"\\]|\\.)+)" ;', block)
                self.assertEqual(comment is not None, symbol in described)
        self.assertNotIn("ui:resize", ui)
        self.assertNotIn("ui:noUserResize", ui)  # hosts keep the window resizable

    def test_presets_declare_their_program_property(self):
        text = (BUNDLE / "manifest.ttl").read_text(encoding="utf-8")
        self.assertIn(f"<{URI}:Program>\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property>", text)
        for index, name in enumerate(PROGRAMS):
            self.assertRegex(text, r'rdfs:label "' + re.escape(name) + r'" ;\n\tstate:state \[ <'
                             + re.escape(URI) + r':Program> "' + str(index) + r'"\^\^xsd:int')


if __name__ == "__main__":
    unittest.main(verbosity=2)
