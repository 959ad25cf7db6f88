// Every tab module, imported for its registration with the tab registry. The workspace imports this
// file once, before its first draw; a new tab adds one import line here.

import "./config-sync";
import "./dashboard-module";
import "./upgrade";
import "./security-state";
import "./command-state";
import "./DashboardTab";
import "./SecurityTab";
import "./CommandTab";
import "../models/models-module";
import "../channels/channel-module";
import "../skills/skills-module";
import "../tools/tools-module";
import "../agents/agents-module";
import "../backup/backup-module";
import "../uninstall/uninstall-module";
