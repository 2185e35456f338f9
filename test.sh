#!/usr/bin/env bash
# Installs what is missing, builds with the address and undefined-behaviour sanitizers and with
# warnings as errors, and runs every test. Ends with the ctest summary.
set -euo pipefail
cd "$(dirname "$0")"
tools/packages.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DFLOXBERG_SANITIZE=ON -DFLOXBERG_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs" --timeout 600
