#@include sh/check_npm_package.sh
# So does the version or tag.
case "$TESSORAN_NPM_VERSION" in
  *[!A-Za-z0-9._~^+-]*)
    echo "Error: '$TESSORAN_NPM_VERSION' is not a valid npm version or tag." >&2
    exit 1
    ;;
esac
spec=$TESSORAN_NPM_PACKAGE
[ -n "$TESSORAN_NPM_VERSION" ] && spec="$TESSORAN_NPM_PACKAGE@$TESSORAN_NPM_VERSION"
