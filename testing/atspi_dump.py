"""Dumps Quimble's accessibility tree over AT-SPI and checks what a screen
reader needs from the open panel: that it is in the tree at all (in tray
mode it is a popup window), that the sensitivity slider reports 0.1 to 2.0 in
steps of 0.1 and the volume slider 0 to 100, and that each control has its
label linked.

Run with Debian's python3 (pyatspi is a system package) inside the session
bus the app uses:  /usr/bin/python3 -m testing.atspi_dump
Exits 0 when every check holds; prints the tree either way.
"""
import sys
import time

import pyatspi


def find_app(name, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth, out):
    try:
        role = node.getRoleName()
        name = node.name
    except Exception:  # a node that went away meanwhile
        return
    out.append((depth, node, role, name))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name)
    return names


def main():
    app = find_app("Quimble")
    if app is None:
        print("atspi_dump: no application named Quimble on the bus")
        return 1
    deadline = time.monotonic() + 20
    while True:
        nodes = []
        walk(app, 0, nodes)
        if any(role == "slider" for _, _, role, _ in nodes) or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    for depth, node, role, name in nodes:
        extra = ""
        if role == "slider":
            v = node.queryValue()
            extra = " value=%g min=%g max=%g step=%g" % (
                v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement)
        labels = labelled_by(node)
        if labels:
            extra += " labelled-by=%s" % labels
        print("%s%s %r%s" % ("  " * depth, role, name, extra))

    failures = []
    sliders = {name: n for _, n, role, name in nodes if role == "slider"}
    if not sliders:
        failures.append("no slider in the tree: the open panel is not in it")
    # The sensitivity slider reads in sample units, the volume one in percent.
    wants = {"Sensitivity": (0.1, 2.0, 0.1, 0.5), "Volume": (0, 100, 5, 100)}
    for label, (lo, hi, step, value) in wants.items():
        s = sliders.get(label)
        if s is None:
            failures.append("no slider named %r (have %s)" % (label, sorted(sliders)))
            continue
        v = s.queryValue()
        for what, got, want in (("minimum", v.minimumValue, lo), ("maximum", v.maximumValue, hi),
                                ("step", v.minimumIncrement, step), ("value", v.currentValue, value)):
            if abs(got - want) > 1e-6:
                failures.append("%s slider %s is %g, not %g" % (label, what, got, want))
        if label not in labelled_by(s):
            failures.append("the %s slider has no linked label %r" % (label, label))
    pickers = [n for _, n, role, _ in nodes if role == "combo box"]
    if not pickers:
        failures.append("no sound picker in the tree")
    for p in pickers:
        if "Sound" not in labelled_by(p):
            failures.append("the picker has no linked label 'Sound' (has %s)" % labelled_by(p))
    for f in failures:
        print("atspi_dump: FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
