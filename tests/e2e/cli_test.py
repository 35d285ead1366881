#!/usr/bin/env python3
"""Black-box checks of the command line: usage, exit codes, log files and their lines."""
import sys, os
sys.path.insert(0, os.path.dirname(__file__))
from runner import main_cli
if __name__ == "__main__":
    sys.exit(main_cli())
