// Every tab module, imported for its registration with the tab registry. The workspace imports this
// file once, before its first draw; a new tab adds one import line here.
import "../models/models-module";
import "../channels/channel-module";
