// The Backup tab in the workspace: back to its start for each opened instance, its silent listing
// when shown and stale, and its view with the header's refresh, count and "Backup now".

import { register_tab_module } from "../workspace/tab-registry";
import { BackupHeaderExtras, BackupTab } from "./BackupTab";
import { list_backups, reset_backup_state } from "./backup-state";

register_tab_module({
  name: "backup",
  reset: reset_backup_state,
  loads: [{ tab: "backup", mark: "backup", delayMs: 650, run: (target) => list_backups({ silent: true }, target) }],
  views: { backup: { View: BackupTab, HeaderExtras: BackupHeaderExtras } },
});
