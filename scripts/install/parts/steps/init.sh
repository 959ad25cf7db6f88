#!/usr/bin/env bash
# Installation preparation: describes the machine and looks for a runtime CLI that already works.
# When one runs, the installer is told so with the already-installed line and skips the other steps.
#@include prelude.sh

#@include sh/with_timeout.sh

#@include {system}/describe_system.sh
echo "User: $(id -un 2>/dev/null || echo unknown), home folder: $HOME"

if [ ! -d "$HOME" ] || [ ! -w "$HOME" ]; then
  echo "Error: the home folder $HOME is missing or not writable." >&2
  exit 1
fi

cli=$(command -v tessoran 2>/dev/null || true)
if [ -z "$cli" ]; then
  echo "No Tessoran CLI found; it will be installed."
  exit 0
fi

version=$(with_timeout 15 "$cli" --version 2>&1)
rc=$?
if [ "$rc" -eq 0 ]; then
  version=$(printf '%s\n' "$version" | sed -n '/[^[:space:]]/{p;q;}')
  echo "Found a working Tessoran CLI at $cli (${version:-version unknown})."
  echo "Tessoran is already installed on this system!"
  exit 0
fi
echo "Warning: $cli does not run (exit code $rc); Tessoran will be installed again."
exit 0
