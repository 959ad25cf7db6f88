# npm too prints plain lines and never asks.
export npm_config_color=false npm_config_progress=false npm_config_fund=false \
  npm_config_audit=false npm_config_update_notifier=false npm_config_yes=true
