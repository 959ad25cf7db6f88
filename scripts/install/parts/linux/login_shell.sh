login_shell=$(getent passwd "$(id -un)" 2>/dev/null | cut -d: -f7)
