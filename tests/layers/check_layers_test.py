#!/usr/bin/env python3
"""The include check against small trees of its own: each case plants one
include and expects the check to refuse it, or to let it pass."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'check-layers')

# A tree that keeps every rule.
BASE = {
    'include/ksfg32.h': '',
    'src/platform/kernel/Irp.h': '',
    'src/platform/usbbus/Wire.h': '#include "Irp.h"\n',
    'src/ksfg32/FrameGrabber.h': '#include "ksfg32.h"\n',
    'src/ksfg32/Grab.cpp': '#include "ksfg32/FrameGrabber.h"\n#include "Irp.h"\n',
    'src/kscalc32/calc.h': '',
    'src/mqcam1/Driver.h': '#include "Wire.h"\n',
    'src/vexamapi/vexamapi.cpp': '#include "mqcam1/Driver.h"\n',
    'sim/usbcam/UsbCamera.h': '#include "Wire.h"\n',
    'src/KSGUI/core/Ports.h': '',
    'src/KSGUI/core/forms/WxPorts.cpp': '#include <wx/app.h>\n#include "core/Ports.h"\n',
    'src/KSGUI/analysis/Results.h': '#include "core/Ports.h"\n',
    'src/KSGUI/remote/Link.h': '#include "analysis/Results.h"\n',
    'src/KSGUI/session/Session.h': '#include "analysis/Results.h"\n',
    'src/KSGUI/program/Wiring.cpp': '#include "remote/Link.h"\n#include "session/Session.h"\n',
    'src/KSGUI/main.cpp': '#include "program/Wiring.cpp"\n',
}

# (what the case plants, file: added text, whether the check passes)
CASES = [
    ('the tree as it is', {}, True),
    ('the platform includes a simulator', {'src/platform/usbbus/Wire.h': '#include "UsbCamera.h"\n'}, False),
    ('the platform includes a driver', {'src/platform/kernel/Irp.h': '#include "mqcam1/Driver.h"\n'}, False),
    ('a library includes another', {'src/ksfg32/Grab.cpp': '#include "kscalc32/calc.h"\n'}, False),
    ('a library includes the program', {'src/ksfg32/Grab.cpp': '#include "../KSGUI/core/Ports.h"\n'}, False),
    ('the driver includes the camera API', {'src/mqcam1/Driver.h': '#include "../vexamapi/vexamapi.cpp"\n'},
     False),
    ('core includes analysis', {'src/KSGUI/core/Ports.h': '#include "analysis/Results.h"\n'}, False),
    ('session includes remote, its neighbour', {'src/KSGUI/session/Session.h': '#include "remote/Link.h"\n'},
     False),
    ('a subsystem includes program/', {'src/KSGUI/remote/Link.h': '#include "program/Wiring.cpp"\n'}, False),
    ('logic includes wx', {'src/KSGUI/analysis/Results.h': '#include <wx/string.h>\n'}, False),
    ('logic includes a form', {'src/KSGUI/analysis/Results.h': '#include "core/forms/WxPorts.cpp"\n'}, False),
    ('two headers of one folder include each other', {'src/ksfg32/FrameGrabber.h': '#include "Grab.cpp"\n'},
     False),
]


def run(extra):
    with tempfile.TemporaryDirectory() as root:
        for path, text in BASE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text + extra.get(path, ''))
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failed = 0
    for name, extra, passes in CASES:
        result = run(extra)
        if (result.returncode == 0) != passes:
            failed += 1
            print(f'FAILED: {name}: expected {"no report" if passes else "a report"}, got exit {result.returncode}')
            print(result.stdout + result.stderr)
        else:
            print(f'ok: {name}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
