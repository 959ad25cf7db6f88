// The channel labels the dialog and the picker show, drawn from the record and the channel form.

import { use_store } from "../common/store";
import { useLanguage } from "../i18n/use-language";
import { step_state } from "../steps";
import type { AgentEntry, InstanceRecord } from "../store/records";
import { channel_label } from "./agent-rules";

/** The label of a channel id in the current language, with the agents bound to it. */
export function useChannelLabel(record: InstanceRecord | undefined, agents: readonly AgentEntry[]): (channelId: string) => string {
  const { t, language } = useLanguage();
  const values = use_store(step_state).channel.values;
  return (channelId) => channel_label(channelId, record, values[channelId], agents, language, t);
}
