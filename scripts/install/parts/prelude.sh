set -u
set -o pipefail

# Plain lines only: no colours or progress bars, and nothing ever waits for an answer.
export NO_COLOR=1 FORCE_COLOR=0 TERM=dumb
exec </dev/null

: "${HOME:?HOME is not set}"
TESSORAN_NPM_PREFIX="${TESSORAN_NPM_PREFIX:-$HOME/.npm-global}"
# The places an earlier install may have put the CLI, also when the calling shell's PATH is bare.
#@include {system}/path.sh
export PATH
