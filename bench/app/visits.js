// The body of an async function run in the program's page (page_driver.cpp):
// `visits` screen visits as a user makes them, through the page's own
// controls, in tours of every tab and the market item, where the apply
// dialog is opened and closed. Each visit waits for its screen to be drawn
// from its answers. Resolves to "<visits made> <visits not drawn> <the
// first of those, or ->"; `visits` is defined before this text.
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const $ = (sel, root) => (root || document).querySelector(sel);
// A screen still waits while one of its cards holds the "…" of an answer
// not come, or while no screen is drawn at all.
const waiting = () =>
  !$("#view").firstElementChild ||
  [...document.querySelectorAll("#view .card, #view [data-wait]")].some((el) => el.textContent.trim() === "…");
async function until(ok, ms) {
  for (let waited = 0; waited < ms; waited += 25) {
    if (ok()) return true;
    await sleep(25);
  }
  return ok();
}
const bound = 20000;
// A user takes a moment on each screen before the next click.
const drawn = async () => (await until(() => !waiting(), bound)) && (await sleep(150), true);

const tabs = ["home", "history", "profiles", "market", "choice", "space", "account"];
let made = 0;
let undrawn = 0;
let first = "-";
async function visit(name, step) {
  made += 1;
  if (await step()) return;
  undrawn += 1;
  if (first === "-") first = name;
}
// A tab that is not the current one after its click (a profile to choose
// closes them) is a visit not made.
const openTab = async (tab) => {
  const button = $(`nav .tab[data-view="${tab}"]`);
  button.click();
  return button.getAttribute("aria-current") === "page" && drawn();
};
// The market item: the first card of the list, its apply dialog opened and
// closed with its own button.
const openItem = async () => {
  if (!(await until(() => $("#mk-list [data-open]"), bound))) return false;
  $("#mk-list [data-open]").click();
  if (!(await until(() => $("#mk-apply"), bound)) || !(await drawn())) return false;
  $("#mk-apply").click();
  if (!(await until(() => $("#ap-cancel"), bound))) return false;
  await sleep(150);
  $("#ap-cancel").click();
  return until(() => $("#modal").hidden, bound);
};
while (made < visits) {
  for (const tab of tabs) {
    if (made < visits) await visit(tab, () => openTab(tab));
    if (tab === "market" && made < visits) await visit("item", openItem);
  }
}
return `${made} ${undrawn} ${first}`;
