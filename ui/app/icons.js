// An icon is a picture of ui/icons shown as a CSS mask over the text colour:
// WebKit keeps far less for these than for inline SVG drawings.
function icon(name, extra) {
  return `<span class="icon icon-${name}${extra ? " " + extra : ""}" aria-hidden="true"></span>`;
}

const ICON = {
  check: icon("check"),
  sync: icon("sync"),
  pause: icon("pause"),
  alert: icon("alert"),
  lock: icon("lock"),
};
