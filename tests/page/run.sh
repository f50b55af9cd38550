#!/usr/bin/env bash
# Runs the page tests in headless Chromium; installs playwright-core first
# when it is missing, so a fresh machine runs them.
set -euo pipefail
cd "$(dirname "$0")"
bash ./install.sh
exec node --test --test-concurrency=1 ./*.test.js
