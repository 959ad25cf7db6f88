echo "Preparing the installation on $(uname -s 2>/dev/null || echo Darwin) $(uname -m 2>/dev/null || echo unknown)."
if product=$(sw_vers -productVersion 2>/dev/null); then
  echo "macOS version: $product"
fi
