export * from "./model-form";
export * from "./setting-forms";
export * from "./skills-state";
export * from "./role";
export * from "./step-state";
