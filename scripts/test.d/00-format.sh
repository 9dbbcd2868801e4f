#!/usr/bin/env bash
# The C++ code is in the style of .clang-format: `bash scripts/format-files.sh | xargs clang-format -i`
# puts it there.
set -euo pipefail
cd "$QUILLARY_ROOT"
if ! bash scripts/format-files.sh | xargs clang-format --dry-run --Werror; then
  echo "[format] the files above differ from .clang-format; run: bash scripts/format-files.sh | xargs clang-format -i" >&2
  exit 1
fi
