#!/usr/bin/env bash
# Environment check: the system, the tools the later steps use, free space, and what is missing.
# It changes nothing; it fails only when the installation cannot work here at all.
#@include prelude.sh

#@include sh/min_node_major.sh

failed=0

system=$(uname -s 2>/dev/null || echo unknown)
arch=$(uname -m 2>/dev/null || echo unknown)
#@include {system}/check_system.sh

missing=""
for tool in mkdir ln rm cat sed grep df id uname mktemp; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "Error: required tools are missing:$missing" >&2
  failed=1
else
  echo "Basic tools are present."
fi

free_kb=$(df -Pk "$HOME" 2>/dev/null | awk 'NR == 2 { print $4 }')
case "$free_kb" in
  '' | *[!0-9]*) echo "Warning: the free space in $HOME could not be read." ;;
  *)
    free_mb=$((free_kb / 1024))
    if [ "$free_mb" -lt 100 ]; then
      echo "Error: only ${free_mb} MB are free in $HOME; at least 100 MB are needed." >&2
      failed=1
    elif [ "$free_mb" -lt 1024 ]; then
      echo "Warning: only ${free_mb} MB are free in $HOME; 1 GB or more is recommended."
    else
      echo "Free space in $HOME: ${free_mb} MB."
    fi
    ;;
esac

node_ok=0
if node_version=$(node --version 2>/dev/null); then
  major=${node_version#v}
  major=${major%%.*}
  case "$major" in
    '' | *[!0-9]*) echo "Warning: Node.js reports an unreadable version '$node_version'." ;;
    *)
      if [ "$major" -ge "$TESSORAN_MIN_NODE_MAJOR" ]; then
        echo "Node.js $node_version is present."
        node_ok=1
      else
        echo "Node.js $node_version is older than version $TESSORAN_MIN_NODE_MAJOR; a newer one is needed."
      fi
      ;;
  esac
else
  echo "Node.js is not installed yet."
fi
if npm_version=$(npm --version 2>/dev/null); then
  echo "npm $npm_version is present."
else
  node_ok=0
  echo "npm is not installed yet."
fi

#@include {system}/check_node_installer.sh

if [ "$failed" -ne 0 ]; then
  echo "Error: the environment check found problems that stop the installation." >&2
  exit 1
fi
echo "The environment is ready for the installation."
