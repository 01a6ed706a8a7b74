#!/bin/sh
# Runs the setup page's browser test; exits 77 (skipped) when Node, chromium
# or the playwright-core package are not installed.
# usage: run.sh LUMERIC_PROGRAM ARTIFACT_DIR
here="${0%/*}"
if ! command -v node >/dev/null 2>&1; then
  echo "SKIPPED: node is not installed (scripts/bootstrap installs it)"
  exit 77
fi
exec node "$here/setup_page_test.mjs" "$@"
