// The typed surface of the backend: one module per command group, the shared records and the
// events. Interface code imports from here, never calls a command by its name.

export * from "./shared";
export * from "./greet";
export * from "./install";
export * from "./config";
export * from "./agents";
export * from "./dashboard";
export * from "./auth";
export * from "./channels";
export * from "./skills";
export * from "./backups";
export * from "./events";
