#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the demo.
# Until the executable lands this runs the test suite.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/test.sh"
