/** The first element whose data attribute `name` is exactly `value` (card ids hold "#"). */
export function find_by_data(name: string, value: string): HTMLElement | null {
  for (const element of document.querySelectorAll<HTMLElement>(`[${name}]`)) {
    if (element.getAttribute(name) === value) return element;
  }
  return null;
}
