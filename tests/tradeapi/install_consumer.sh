#!/usr/bin/env bash
# Installs the SDK from a build tree into a temporary prefix and builds the
# example program against it as an outside project would.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir/tests/tradeapi/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DEXAMPLE_SOURCE="$source_dir/examples/sdk_login.cpp" >/dev/null
cmake --build "$work/build" >/dev/null
test -x "$work/build/sdk_login_consumer"
echo "installed SDK builds the example"
