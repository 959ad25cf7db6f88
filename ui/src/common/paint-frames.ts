/** Two animation frames: a progress text set just before is on screen before a long call starts. */
export function paint_frames(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}
