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

Usage: fix_lv2_turtle.py BUNDLE_DIR PLUGIN_URI
"""
import pathlib
import re
import sys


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


def fix_dsp(text):
    blocks = text.split("\n\n")
    fixed = []
    for block in blocks:
        if "a lv2:Parameter ;" in block:
            block = type_choice_values(renumber_scale_points(block))
        fixed.append(block)
    text = "\n\n".join(fixed)
    text = text.replace("\ta lv2:Plugin ;\n\tdoap:name", "\ta lv2:Plugin , lv2:DistortionPlugin , doap:Project ;\n\tdoap:name", 1)
    return text


def fix_ui(text):
    text = text.replace("\t\topts:interface ,\n\t\tui:noUserResize ,\n", "\t\topts:interface ,\n")
    text = text.replace("\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;", "\t\tui:resize ,\n\t\topts:options ;")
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
    edits = {"dsp.ttl": fix_dsp, "ui.ttl": fix_ui, "manifest.ttl": lambda t: fix_manifest(t, uri)}
    for name, fix in edits.items():
        path = bundle / name
        original = path.read_text(encoding="utf-8")
        path.write_text(fix(original), encoding="utf-8")


if __name__ == "__main__":
    main()
