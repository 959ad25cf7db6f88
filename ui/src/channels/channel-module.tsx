// The Channel tab in the workspace: its fill from the open record and its view with the header's
// count and button.

import { register_tab_module, type TabViewProps } from "../workspace/tab-registry";
import { ChannelHeaderExtras, ChannelTab } from "./ChannelTab";
import { fill_channel_from_record } from "./channel-state";

register_tab_module({
  name: "channel",
  fill: (target) => fill_channel_from_record(target.record),
  views: {
    channel: {
      View: ({ record }: TabViewProps) => <ChannelTab record={record} />,
      HeaderExtras: ({ record }: TabViewProps) => <ChannelHeaderExtras record={record} />,
    },
  },
});
