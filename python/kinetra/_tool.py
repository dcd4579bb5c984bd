"""kinetra-bvh for pip's installs: the console script that pip puts on PATH
runs the tool the wheel carries beside the module, with the same arguments,
standard streams and exit status (on POSIX the script's process becomes the
tool)."""
import os
import subprocess
import sys


def tool_path():
    """Where the wheel puts the tool: in the package's own folder, beside
    the libraries it links."""
    name = "kinetra-bvh.exe" if os.name == "nt" else "kinetra-bvh"
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def main():
    tool = tool_path()
    if not os.path.isfile(tool):
        sys.stderr.write("kinetra-bvh: this kinetra package carries no tool (no %s); pip's wheel of the "
                         "sources brings it where libcli11-dev is installed\n" % tool)
        return 1
    arguments = [tool, *sys.argv[1:]]
    if os.name == "nt":  # no exec that keeps the process there
        return subprocess.call(arguments)
    sys.stdout.flush()
    sys.stderr.flush()
    os.execv(tool, arguments)
