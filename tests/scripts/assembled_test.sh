#!/usr/bin/env bash
# The committed step scripts are exactly what tools/assemble-scripts makes of their parts. And the
# tool itself: a hand edit or a stray file is reported and a run puts the script back, a prelude
# line reaches every script that includes it, and a broken include writes nothing.
# Usage: assembled_test.sh <source folder>
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"

# Executable files of a folder, one a line.
executables() { (cd "$1" && find . -type f -perm -u+x | sort); }

# The committed scripts, assembled again apart from the tree: the same files, bytes and modes.
"$ROOT/tools/assemble-scripts" "$T/assembled" >"$T/assemble.log" 2>&1 ||
  fail "assembling failed: $(cat "$T/assemble.log")"
[ -f "$T/assembled/scripts/install/linux/init.sh" ] || fail "the install scripts were not assembled"
for folder in "$T"/assembled/scripts/*/*/; do
  folder=${folder%/}
  committed="$ROOT/scripts/${folder#"$T/assembled/scripts/"}"
  diff -r "$committed" "$folder" >"$T/diff" || fail "${committed#"$ROOT/"} differs from its parts; run tools/assemble-scripts:
$(head -n 40 "$T/diff")"
  [ "$(executables "$committed")" = "$(executables "$folder")" ] ||
    fail "${committed#"$ROOT/"} differs from its parts in which files are executable"
done
"$ROOT/tools/assemble-scripts" --check >"$T/check.log" 2>&1 || fail "--check reports differences: $(cat "$T/check.log")"

# A scratch copy of the tree for the tool to work on.
C="$T/copy"
mkdir -p "$C/tools"
cp -R "$ROOT/scripts" "$C/scripts"
cp "$ROOT/tools/assemble-scripts" "$C/tools/"
tool() { "$C/tools/assemble-scripts" "$@" >"$T/tool.log" 2>&1; }
tree_sum() { (cd "$C/scripts" && find . -type f -exec cksum {} + | sort); }

# A hand edit is reported by --check and undone by a plain run; so is a file no manifest makes.
original=$(cat "$C/scripts/install/linux/init.sh")
echo 'echo edited by hand' >>"$C/scripts/install/linux/init.sh"
tool --check && fail "--check passed over a hand-edited script"
grep -q "scripts/install/linux/init.sh differs" "$T/tool.log" || fail "--check did not name the edited script: $(cat "$T/tool.log")"
tool || fail "rewriting failed: $(cat "$T/tool.log")"
[ "$(cat "$C/scripts/install/linux/init.sh")" = "$original" ] || fail "rewriting did not restore the edited script"
tool --check || fail "--check fails right after a rewrite: $(cat "$T/tool.log")"
touch "$C/scripts/install/macos/extra.sh"
tool --check && fail "--check passed over a file that no manifest makes"
grep -q "scripts/install/macos/extra.sh is not made by" "$T/tool.log" || fail "the stray file was not named: $(cat "$T/tool.log")"
rm "$C/scripts/install/macos/extra.sh"

# One changed prelude line changes every script of that language and no other, the channel plugin
# scripts (which include the install prelude) too.
for prelude in prelude.sh:sh prelude.ps1:ps1; do
  part=${prelude%%:*}
  extension=${prelude##*:}
  echo "# marker from $part" >>"$C/scripts/install/parts/$part"
  tool || fail "assembling with a changed $part failed: $(cat "$T/tool.log")"
  for file in "$C"/scripts/{install,channel_plugins}/{linux,macos,windows}/*; do
    if grep -qxF "# marker from $part" "$file"; then
      [ "${file##*.}" = "$extension" ] || fail "the $part line reached ${file#"$C/"}"
    else
      [ "${file##*.}" != "$extension" ] || fail "the $part line did not reach ${file#"$C/"}"
    fi
  done
done

# A missing part, a part that includes itself or an unknown directive stops the tool before it
# writes anything.
before=$(tree_sum)
for broken in "#@include sh/no_such_part.sh" "#@include steps/init.sh" "#@inclde prelude.sh" \
  "#@include no_kind:prelude.sh" "#@include ../x:prelude.sh"; do
  cp "$C/scripts/install/parts/steps/init.sh" "$T/init.sh.saved"
  echo "$broken" >>"$C/scripts/install/parts/steps/init.sh"
  tool && fail "the tool accepted '$broken'"
  grep -q "steps/init.sh:" "$T/tool.log" || fail "the error for '$broken' does not name the part: $(cat "$T/tool.log")"
  cp "$T/init.sh.saved" "$C/scripts/install/parts/steps/init.sh"
done
[ "$(tree_sum)" = "$before" ] || fail "a failed run changed files"
finish
