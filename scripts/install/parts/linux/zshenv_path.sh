#@include linux/login_shell.sh
case "${login_shell:-${SHELL:-}}" in
  */zsh) add_path_block "$HOME/.zshenv" end ;;
  *) [ -f "$HOME/.zshenv" ] && add_path_block "$HOME/.zshenv" end ;;
esac
