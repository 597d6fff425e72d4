#!/usr/bin/env python3
"""Mends the Turtle that JUCE 7.0.5 writes into an LV2 bundle, after every build.

- Choice parameters: the scale points carry normalised values (0, 0.2, ... 1) while the
  parameter's range is its index range (0 ... n-1), so a host would show wrong names and
  picking "Hard" would select another mode. Each scale point gets its plain value.
- Switches are typed atom:Bool and choices atom:Int (see type_choice_values).
- lv2:portProperty lv2:enumeration and lv2:toggled stay on the parameters: the LV2 schema
  defines lv2:portProperty for ports only, so lv2_validate notes them, but hosts read
  exactly these to show a parameter's choices by name.
- The plug-in is a distortion, so hosts file it there rather than under a generic class;
  it is also the subject of doap:maintainer and doap:release, which need a doap:Project.
- The UI lists a feature as extension data and extension data as a feature.
- The presets store the program under a property the bundle never declares.
- Float parameters get decimal ranges (the wrapper writes "0", an integer literal, for a
  float 0.0), a unit where they have one (dB, s, Hz from the LV2 units extension) and their
  editor tooltip as rdfs:comment; the plug-in gets its doap:license.
- ui:resize, deprecated in the LV2 UI extension, leaves the UI's Turtle. Hosts pass the
  resize feature and ask for the resize interface without reading the Turtle for them
  (the binary still offers and uses both); ui:noUserResize is not declared, so hosts keep
  the window resizable.

Usage: fix_lv2_turtle.py BUNDLE_DIR PLUGIN_URI
"""
import pathlib
import re
import sys

EDITOR_SOURCE = pathlib.Path(__file__).resolve().parent.parent / "plugin" / "PluginEditor.cpp"

# The distribution's JUCE is licensed GPL-3 to open-source users, so the binary is too.
LICENSE = "<http://usefulinc.com/doap/licenses/gpl>"

UNITS = {"threshold": "units:db", "gate": "units:db", "decay": "units:s", "modRate": "units:hz"}

# Editor tooltip constant -> parameter symbol in the Turtle.
TOOLTIPS = {
    "curveTooltip": "curve", "cabTooltip": "cab_ir", "cabSimTooltip": "enable_20cab_20sim",
    "thresholdTooltip": "threshold", "oversamplingTooltip": "oversampling_20enabled",
    "colourTooltip": "colour_20amount", "eqLowTooltip": "eqlow", "eqMidTooltip": "eqmid",
    "eqHighTooltip": "eqhigh", "cascadeTooltip": "cascade_20stages", "tanhModeTooltip": "tanh_20mode",
    "wetTooltip": "wet",
}


def tooltips(source=EDITOR_SOURCE):
    """{symbol: text} from the editor's tooltip constants, so both say the same; line breaks
    and runs of spaces become one space."""
    text = source.read_text(encoding="utf-8")
    result = {}
    for name, symbol in TOOLTIPS.items():
        match = re.search(r"constexpr const char\* " + name + r"\s*=\s*((?:\s*\"(?:[^\"\\]|\\.)*\")+)\s*;", text)
        if match is None:
            raise SystemExit("fix_lv2_turtle.py: no %s in %s" % (name, source))
        pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(1))
        joined = "".join(pieces).replace("\\n", " ")
        result[symbol] = " ".join(joined.split())
    return result


def turtle_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def decimal(match):
    """An integer literal as a decimal one: 0 -> 0.0, -60 -> -60.0."""
    value = match.group(2)
    if re.fullmatch(r"-?[0-9]+", value):
        value += ".0"
    return match.group(1) + value


def renumber_scale_points(block):
    minimum = re.search(r"lv2:minimum (-?[0-9.]+)", block)
    if "lv2:scalePoint" not in block or minimum is None:
        return block
    start = float(minimum.group(1))
    counter = iter(range(1000))

    def plain(match):
        value = start + next(counter)
        text = str(int(value)) if value.is_integer() else repr(value)
        return match.group(1) + text + " ;"

    return re.sub(r"(rdf:value )-?[0-9.eE+-]+ ;", plain, block)


def type_choice_values(block):
    """A switch's values as atom:Bool and a choice's as atom:Int, so that hosts show a switch
    as a toggle and step a choice through whole values. The wrapper reads any numeric atom a
    host sends back, and the plug-in's own messages stay floats."""
    if "lv2:portProperty" not in block or "rdfs:range atom:Float ;" not in block:
        return block
    kind = "atom:Bool" if "lv2:toggled" in block else "atom:Int" if "lv2:enumeration" in block else None
    return block if kind is None else block.replace("rdfs:range atom:Float ;", "rdfs:range %s ;" % kind, 1)


def describe_float(block, symbol, comments):
    """Decimal range and default, unit and comment of one parameter."""
    if "rdfs:range atom:Float ;" in block:
        block = re.sub(r"(lv2:(?:minimum|maximum|default) )(-?[0-9.eE+-]+)", decimal, block)
        if symbol in UNITS and "units:unit" not in block:
            block = block.replace("rdfs:range atom:Float ;", "rdfs:range atom:Float ;\n\tunits:unit %s ;" % UNITS[symbol], 1)
    if symbol in comments and "rdfs:comment" not in block:
        block = re.sub(r"(\trdfs:label \"[^\"]*\" ;\n)", lambda m: m.group(1) + "\trdfs:comment %s ;\n"
                       % turtle_string(comments[symbol]), block, count=1)
    return block


def fix_dsp(text, comments):
    blocks = text.split("\n\n")
    fixed = []
    for block in blocks:
        if "a lv2:Parameter ;" in block:
            symbol = re.search(r"plug:(\S+)\n\ta lv2:Parameter ;", block)
            block = type_choice_values(renumber_scale_points(block))
            if symbol:
                block = describe_float(block, symbol.group(1), comments)
        fixed.append(block)
    text = "\n\n".join(fixed)
    text = text.replace("\ta lv2:Plugin ;\n\tdoap:name", "\ta lv2:Plugin , lv2:DistortionPlugin , doap:Project ;\n\tdoap:name", 1)
    if "doap:license" not in text:
        text = re.sub(r"(\tdoap:name [^\n]*\n)", lambda m: m.group(1) + "\tdoap:license %s ;\n" % LICENSE, text, count=1)
    if "@prefix units:" not in text:
        text = "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n" + text
    return text


def fix_ui(text):
    text = text.replace("\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n", "\t\topts:interface ;\n")
    text = text.replace("\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;", "\t\topts:options ;")
    return text


def fix_manifest(text, uri):
    declaration = (
        f"<{uri}:Program>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"Index of the factory program a preset selects\" ;\n"
        "\trdfs:range xsd:int .\n"
    )
    if declaration in text:
        return text
    return text.rstrip("\n") + "\n\n" + declaration


def main():
    bundle = pathlib.Path(sys.argv[1])
    uri = sys.argv[2]
    comments = tooltips()
    edits = {"dsp.ttl": lambda t: fix_dsp(t, comments), "ui.ttl": fix_ui, "manifest.ttl": lambda t: fix_manifest(t, uri)}
    for name, fix in edits.items():
        path = bundle / name
        original = path.read_text(encoding="utf-8")
        path.write_text(fix(original), encoding="utf-8")


if __name__ == "__main__":
    main()
