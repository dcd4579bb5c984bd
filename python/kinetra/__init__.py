"""Reads BVH motion-capture files: the skeleton and the motion as a numpy array."""
from ._kinetra import *  # noqa: F401,F403  every topic's bindings
from ._kinetra import __version__  # noqa: F401
