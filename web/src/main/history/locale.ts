// uPlot formats numbers in the browser's language as soon as it loads; a
// language the platform cannot name (the "C" locale of a bare system) makes
// that throw, which would stop the whole page. Such a language reads as
// English for the page.
function usable(tag: string): boolean {
  try {
    new Intl.NumberFormat(tag);
    return true;
  } catch {
    return false;
  }
}

if (typeof navigator !== "undefined" && !usable(navigator.language)) {
  Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
}
