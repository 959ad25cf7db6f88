PATH="$TESSORAN_NPM_PREFIX/bin:$PATH:$HOME/.local/bin:/usr/local/bin:/opt/homebrew/bin${NVM_BIN:+:$NVM_BIN}"
