// The page's font list without the families this computer does not have.
//
// The style sheet's --font names faces of several systems in order (Tahoma,
// Segoe UI, Roboto, …, sans-serif), and most are missing on any one of
// them. The web view looks every family it passes over up again, through
// fontconfig, for each size and weight the page draws, some milliseconds a
// time: before the first screen that was most of the page's own work. The
// families in front of the first one this computer has are dropped from the
// list. No text, and no character missing from a face, was ever drawn in
// them, so the page looks just the same.

// A family is here when text set in it, with a monospaced face behind it,
// is not as wide as in the monospaced face alone.
const FONT_SAMPLE = "mmmmmmmmmmlli";
const GENERIC_FAMILIES = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "system-ui",
  "math",
  "emoji",
  "fangsong",
]);

function fontFamilies(list) {
  return list
    .split(",")
    .map((f) => f.trim())
    .filter((f) => f !== "");
}

function useInstalledFonts() {
  const root = document.documentElement;
  const families = fontFamilies(getComputedStyle(root).getPropertyValue("--font"));
  const canvas = document.createElement("canvas").getContext("2d");
  if (!canvas) return;
  const width = (font, text) => {
    canvas.font = font;
    return canvas.measureText(text).width;
  };
  const mono = width("72px monospace", FONT_SAMPLE);
  // A monospaced face that is not one tells nothing: the list stays whole.
  if (width("72px monospace", "i".repeat(FONT_SAMPLE.length)) !== mono) return;
  const named = (f) => f !== undefined && !GENERIC_FAMILIES.has(f.toLowerCase());
  // The last family named before the generic ones is kept untested: left
  // in, missing or not, the list draws as the whole one does.
  let first = 0;
  while (
    named(families[first]) &&
    named(families[first + 1]) &&
    width(`72px ${families[first]}, monospace`, FONT_SAMPLE) === mono
  )
    first += 1;
  if (first > 0) root.style.setProperty("--font", families.slice(first).join(", "));
}
