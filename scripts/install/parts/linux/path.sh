PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin${NVM_BIN:+:$NVM_BIN}"
