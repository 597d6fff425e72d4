"""What the JACK-based host tests share: a JACK server with the dummy driver under a name of
its own (started and stopped by its process, never by name), a test tone, and ecasound to
play the tone into a client and record what comes out."""
import math
import os
import pathlib
import signal
import struct
import subprocess
import time
import wave

RATE = 48000


def write_input(path, seconds=3.0):
    """A 110 Hz tone with a little of its octave, stereo, 16-bit."""
    frames = bytearray()
    for i in range(int(RATE * seconds)):
        v = 0.25 * math.sin(2 * math.pi * 110 * i / RATE) + 0.1 * math.sin(2 * math.pi * 220 * i / RATE)
        s = int(v * 32767)
        frames += struct.pack("<hh", s, s)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


INPUT_RMS = 0.25 / math.sqrt(2) * math.hypot(1, 0.4)


def rms_of(path, skip_seconds=0.5):
    """RMS of a 32-bit float WAV as ecasound writes it, after the first half second."""
    data = pathlib.Path(path).read_bytes()
    start = data.index(b"data") + 8
    samples = struct.unpack("<%df" % ((len(data) - start) // 4), data[start:start + (len(data) - start) // 4 * 4])
    samples = samples[int(skip_seconds * RATE) * 2:]
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


def stop(process, seconds=10):
    """Ends one process we started, by its id: politely first."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class JackServer:
    """jackd --no-realtime with the dummy driver, named after this test process so that it
    never meets another server on the machine. Clients find it through env."""

    def __init__(self, env, tag):
        self.env = dict(env, JACK_DEFAULT_SERVER="sarvokfx-%s-%d" % (tag, os.getpid()), JACK_NO_START_SERVER="1")
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.env["JACK_DEFAULT_SERVER"], "-d", "dummy", "-r", str(RATE), "-p", "256"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for_ports("system:playback_1")

    def stop(self):
        if self.process is not None:
            stop(self.process)

    def ports(self, connections=False):
        command = ["jack_lsp", "-c"] if connections else ["jack_lsp"]
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def wait_for_ports(self, name, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            listed = self.ports()
            if name in listed:
                return listed
            time.sleep(0.2)
        raise AssertionError("JACK port %s did not appear" % name)

    def play_through(self, client, tone, recording, seconds=3):
        """Plays the tone into the client's inputs and records its outputs."""
        subprocess.run(["ecasound", "-q", "-G:jack,%s-eca,notransport" % client, "-f:f32_le,2,%d" % RATE,
                        "-a:play", "-i", str(tone), "-o", "jack," + client,
                        "-a:rec", "-i", "jack," + client, "-o", str(recording), "-t:%d" % seconds],
                       env=self.env, check=True, timeout=60, capture_output=True)
        return recording
