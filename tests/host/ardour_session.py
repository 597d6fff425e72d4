#!/usr/bin/env python3
"""Sessions in Ardour 7, headless (ardour7-lua on its Dummy backend), for the LV2 and the
VST3 bundle: insert the plug-in on a track, read what Ardour shows, set values (and, for the
VST3, pick a factory program first), save; reload and save twice more. The values must survive
both reloads, in what Ardour shows (VST3) and in the plug-in state Ardour saves (both).

Prints what Ardour reads at each step, as figures for the notes. Every Ardour run is a
child process of this script with a time limit; the bundles are copied into a private HOME.

Usage: ardour_session.py LV2_BUNDLE VST3_BUNDLE
"""
import base64
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

LV2_BUNDLE = pathlib.Path(sys.argv.pop(1)).resolve()
VST3_BUNDLE = pathlib.Path(sys.argv.pop(1)).resolve()
URI = "https://sarvokfx.dev/plugins/sarvokfx"
VST3_UID = "ABCDEF019182FAEB5372766B53764678"

LUA = r"""
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)

local function plugin_of() return Session:route_by_name("guitar"):nth_plugin(0) end

local function controls()
  local a = plugin_of():to_automatable()
  local list = {}
  for param in a:all_automatable_params():iter() do
    local c = a:automation_control(param, false)
    list[#list + 1] = c
  end
  return list
end

local function dump(tag)
  for _, c in ipairs(controls()) do print("VALUE", tag, c:name(), string.format("%.6f", c:get_value())) end
end

local function wait() ARDOUR.LuaAPI.usleep(400000) end

if STEP == "create" then
  assert(create_session(DIR, "s", 48000))
  local tracks = Session:new_audio_track(2, 2, nil, 1, "guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local p = ARDOUR.LuaAPI.new_plugin(Session, ID, KIND, "")
  assert(not p:isnil(), "plug-in not found")
  tracks:front():add_processor_by_index(p, 0, nil, true)
  wait()
  dump("inserted")
  if PRESET ~= "" then
    local plugin = p:to_insert():plugin(0)
    local preset = plugin:preset_by_label(PRESET)
    assert(preset, "no preset " .. PRESET)
    assert(plugin:load_preset(preset))
    wait()
    dump("preset")
  end
  for _, c in ipairs(controls()) do
    if SETS[c:name()] then c:set_value(SETS[c:name()], PBD.GroupControlDisposition.NoGroup) end
  end
  wait()
  dump("set")
else
  assert(load_session(DIR, "s"))
  wait()
  dump(STEP)
end
Session:save_state("", false, false, false, false, false)
close_session()
"""

JUCE_ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    """The framework's own text form of a block: byte count, a dot, six bits per character."""
    count, body = text.split(".", 1)
    bits = 0
    for i, ch in enumerate(body):
        bits |= JUCE_ALPHABET.index(ch) << (6 * i)
    return bits.to_bytes((len(body) * 6 + 7) // 8, "little")[:int(count)]


def plugin_params(block):
    """The plug-in's saved "PARAMS" (root attributes, {id: value}) inside a host's data."""
    start = block.index(b"VC2!")
    length = struct.unpack("<I", block[start + 4:start + 8])[0]
    xml = block[start + 8:start + 8 + length].decode("utf-8")
    root = re.search(r"<PARAMS([^>]*)>", xml).group(1)
    return root, {k: float(v) for k, v in re.findall(r'<PARAM id="([^"]+)" value="([^"]*)"/>', xml)}


def saved_plugin_state(session_dir):
    """What the session holds of the plug-in: the VST3 chunk in the session file, or the
    LV2 state Ardour keeps in the session's plugins folder."""
    text = (session_dir / "s.ardour").read_text(encoding="utf-8")
    chunk = re.search(r"<chunk>([^<]+)</chunk>", text)
    if chunk:
        return plugin_params(base64.b64decode(chunk.group(1)))
    states = sorted(session_dir.glob("plugins/*/state*/state.ttl"), key=lambda p: p.stat().st_mtime)
    encoded = re.search(r'StateString> "([^"]+)"', states[-1].read_text(encoding="utf-8")).group(1)
    return plugin_params(juce_base64_decode(encoded))


class ArdourSessions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="sarvokfx-ardour-"))
        home = cls.work / "home"
        shutil.copytree(LV2_BUNDLE, home / ".lv2" / LV2_BUNDLE.name)
        shutil.copytree(VST3_BUNDLE, home / ".vst3" / VST3_BUNDLE.name)
        # ARDOUR_FPU_FLAGS=127 keeps Ardour 7.3 off its AVX-512 mixing routines: on AVX-512 CPUs
        # x86_avx512f_mix_buffers_no_gain writes up to 7 floats past its buffer while
        # exporting, which corrupts the heap in about 1 export in 6, with or without a plug-in.
        cls.env = dict(os.environ, HOME=str(home), ARDOUR_FPU_FLAGS="127")
        # Ardour loads a VST3 only after its scanner has indexed the bundle.
        scanner = "/usr/lib/ardour7/ardour-vst3-scanner"
        subprocess.run([scanner, "-q", "-f", str(home / ".vst3" / VST3_BUNDLE.name)], check=True, timeout=60,
                       env=dict(cls.env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def ardour(self, kind, plugin_id, session, step, sets=None, preset=""):
        """One ardour7-lua run; returns {tag: {control name: value}}."""
        lua_sets = "{" + ", ".join('["%s"]=%r' % (k, v) for k, v in (sets or {}).items()) + "}"
        script = self.work / "step.lua"
        script.write_text('KIND=ARDOUR.PluginType.%s; ID="%s"; DIR="%s"; STEP="%s"; PRESET="%s"; SETS=%s\n'
                          % (kind, plugin_id, session, step, preset, lua_sets) + LUA)
        result = subprocess.run(["ardour7-lua", str(script)], env=self.env, capture_output=True, text=True,
                                timeout=120)
        self.assertNotIn("Error:", result.stdout + result.stderr, result.stdout[-2000:])
        values = {}
        for tag, name, value in re.findall(r"^VALUE (\S+) (.+) (\S+)$", result.stdout, re.M):
            values.setdefault(tag, {})[name] = float(value)
        return values

    def round_trip(self, kind, plugin_id, sets, preset=""):
        session = self.work / ("%s-%s" % (kind, preset or "default"))
        shown = self.ardour(kind, plugin_id, session, "create", sets, preset)
        saved = [saved_plugin_state(session)]
        for step in ("reload1", "reload2"):
            shown.update(self.ardour(kind, plugin_id, session, step))
            saved.append(saved_plugin_state(session))
        for tag in shown:
            print("[ figure ] %s %s: %s" % (kind, tag, ", ".join("%s=%.4f" % (k, v) for k, v in shown[tag].items()
                                                                 if k in sets or k.endswith(":decay"))),
                  file=sys.stderr)
        print("[ figure ] %s saved states: %s" % (kind, [(root, p["out gain"], p["decay"]) for root, p in saved]),
              file=sys.stderr)
        return shown, saved

    def check_vst3_round_trip(self, preset):
        # Output Gain 0.2 and Decay 10.05, as the normalised values Ardour exchanges.
        sets = {"Output Gain": 0.1, "Decay": 0.5}
        shown, saved = self.round_trip("VST3", VST3_UID, sets, preset)
        # Ardour shows program 0's values at once (Decay 2.0, not the default 3.0).
        self.assertAlmostEqual(shown["inserted"]["Decay"], (2.0 - 0.1) / 19.9, places=5)
        for step in ("set", "reload1", "reload2"):
            for name, value in sets.items():
                self.assertAlmostEqual(shown[step][name], value, places=5, msg=step + " " + name)
        for root, params in saved:
            self.assertAlmostEqual(params["out gain"], 0.2, places=5)
            self.assertAlmostEqual(params["decay"], 10.05, places=4)
            self.assertIn('program="%d"' % (4 if preset else 0), root)

    def test_vst3_session_keeps_its_values(self):
        self.check_vst3_round_trip("")

    @unittest.expectedFailure
    def test_vst3_session_with_a_preset_chosen_in_ardour_keeps_its_values(self):
        """Known to fail. When the player picked a factory program in Ardour's own preset menu,
        Ardour loads that program again while reloading, before it restores the saved state.
        The framework's VST3 wrapper holds the values that program change produced and hands
        them to Ardour after the restore, and Ardour writes them back: the program's values
        replace the saved ones. Programs chosen in the plug-in's window are not affected."""
        self.check_vst3_round_trip("Weylandist")

    def test_lv2_session_keeps_its_values(self):
        prefix = "property-" + URI + ":"
        # A float, a choice (sent as an integer) and a switch (sent as a boolean).
        sets = {prefix + "out_20gain": 0.2, prefix + "decay": 10.05, prefix + "curve": 4,
                prefix + "oversampling_20enabled": 0}
        _, saved = self.round_trip("LV2", URI, sets)
        # Ardour shows what it last sent, and 0 for what it never did: the plug-in's values
        # are in what it saves.
        for root, params in saved:
            self.assertAlmostEqual(params["out gain"], 0.2, places=5)
            self.assertAlmostEqual(params["decay"], 10.05, places=4)
            self.assertEqual(params["curve"], 4.0)
            self.assertEqual(params["oversampling enabled"], 0.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
