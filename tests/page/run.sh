#!/usr/bin/env bash
# Runs page test files (all of them when none is named) in headless Chromium;
# installs playwright-core first when it is missing, so a fresh machine runs them.
set -euo pipefail
cd "$(dirname "$0")"
bash ./install.sh
if [ $# -eq 0 ]; then set -- ./*.test.js; fi
exec node --test --test-concurrency=1 "$@"
