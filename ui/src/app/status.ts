import { instance_records } from "../store";
import { app_state } from "./app-state";
import { create_status_schedule } from "./status-schedule";

/** The status schedule of this run's list. */
export const status_schedule = create_status_schedule(instance_records, app_state);
