// A view's own style sheet, added to the page once.
const added = new Set<string>();

export function addStyle(name: string, css: string): void {
  if (added.has(name)) return;
  added.add(name);
  const el = document.createElement("style");
  el.dataset.style = name;
  el.textContent = css;
  document.head.appendChild(el);
}
