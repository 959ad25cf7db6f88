// The Channel tab in the workspace: its fill from the open record and its view with the header's
// count and button.

import { lay_over_setting_statuses } from "../steps";
import { last_sync_statuses } from "../workspace/config-sync";
import { register_tab_module, type TabViewProps } from "../workspace/tab-registry";
import { ChannelHeaderExtras, ChannelTab } from "./ChannelTab";
import { channel_form, fill_channel_from_record } from "./channel-state";

// A sync's channel statuses lie over the form's badges.
last_sync_statuses.subscribe(() => {
  const statuses = last_sync_statuses.get();
  if (statuses) channel_form.update((state) => lay_over_setting_statuses(state, statuses.channel));
});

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
