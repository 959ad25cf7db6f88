# zsh, the usual login shell here, reads ~/.zshenv for every command it runs.
add_path_block "$HOME/.zshenv" end
