# The SSH server of macOS gives commands a PATH without /usr/local/bin.
default_path="/usr/bin:/bin:/usr/sbin:/sbin"
