#!/usr/bin/env bash
# The C++ files that .clang-format governs, one per line (tracked and not yet tracked).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files --cached --others --exclude-standard -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'tools/*.cpp' 'bench/*.h' 'bench/*.cpp' 'fuzz/*.cpp'
