import { ToolsPanel } from "./ToolsPanel";

/** The wizard's Web Tools step; the wizard's Finish keeps what the form holds. */
export default function ToolsStep() {
  return <ToolsPanel />;
}
