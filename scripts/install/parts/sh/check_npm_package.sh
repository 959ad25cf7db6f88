# The package name goes on npm's command line: only the characters npm names use, never an option.
case "$TESSORAN_NPM_PACKAGE" in
  '' | -* | *[!A-Za-z0-9@/._~-]*)
    echo "Error: '$TESSORAN_NPM_PACKAGE' is not a valid npm package name." >&2
    exit 1
    ;;
esac
