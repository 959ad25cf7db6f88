import { add_notice } from "../common/notices";
import { create_instance_store, type StoreNotice } from "./instance-store";

/** The message each store notice shows. */
export const STORE_NOTICE_KEYS: Readonly<Record<StoreNotice, string>> = {
  unreadable_kept:
    "app.the_saved_instance_list_could_not_be_read_its_text_was_kept_under_tessoran_instancerecords_v1_unreadable",
  unreadable_not_kept: "app.the_saved_instance_list_could_not_be_read_or_kept_changes_are_not_saved_in_this_run",
  secrets_in_memory: "app.protected_storage_is_not_available_passwords_and_keys_are_kept_in_memory_for_this_run_only",
};

/** The instance list of this run: the only place records change. */
export const instance_records = create_instance_store({
  notify: (notice) => add_notice(STORE_NOTICE_KEYS[notice]),
});
