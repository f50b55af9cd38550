// Numbers, sizes, dates and relative times in the page language.

// Numbers and relative times are written here rather than by Intl: its
// formatters bring the whole locale library into the page for a few digits
// and words (the home screen shows both). They give Intl's texts exactly, in
// the page's four languages. Dates, shown on the screens a user opens, keep
// Intl.
const NUMBER_STYLE = {
  en: { decimal: ".", group: ",", minGroup: 1 },
  pt: { decimal: ",", group: ".", minGroup: 1 },
  es: { decimal: ",", group: ".", minGroup: 2 },
  pl: { decimal: ",", group: "\u00a0", minGroup: 2 },
};

// The integer and fraction digits of a finite n >= 0 in its shortest
// decimal form, without an exponent.
function decimalDigits(n) {
  const [mantissa, exp] = String(n).split("e");
  const [whole, frac = ""] = mantissa.split(".");
  let digits = whole + frac;
  let point = whole.length + Number(exp || 0);
  if (point <= 0) {
    digits = "0".repeat(1 - point) + digits;
    point = 1;
  }
  if (point > digits.length) digits += "0".repeat(point - digits.length);
  return [digits.slice(0, point), digits.slice(point)];
}

// At most `decimals` fraction digits, rounded half away from zero on the
// shortest form (1.15 gives 1.2, as Intl does, where toFixed gives 1.1).
function fmtNumber(n, decimals) {
  const v = Number(n);
  if (Number.isNaN(v)) return "NaN";
  const sign = v < 0 || Object.is(v, -0) ? "-" : "";
  if (!Number.isFinite(v)) return sign + "∞";
  const [whole, frac] = decimalDigits(Math.abs(v));
  let kept = BigInt(whole + frac.slice(0, decimals).padEnd(decimals, "0"));
  if (Number(frac.charAt(decimals) || 0) >= 5) kept += 1n;
  const digits = kept.toString().padStart(decimals + 1, "0");
  let int = digits.slice(0, digits.length - decimals);
  const fraction = digits.slice(digits.length - decimals).replace(/0+$/, "");
  const style = NUMBER_STYLE[LANG] || NUMBER_STYLE.en;
  if (int.length >= 3 + style.minGroup) int = int.replace(/\B(?=(\d{3})+$)/g, style.group);
  return sign + int + (fraction ? style.decimal + fraction : "");
}

function fmtBytes(n) {
  if (!n) return "0 MB";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let u = 0;
  let v = Number(n);
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  const decimals = u >= 2 && v < 10 ? 1 : 0;
  return fmtNumber(v, decimals) + " " + units[u];
}

function fmtMB(mb) {
  return fmtBytes(Number(mb) * 1024 * 1024);
}

// One date formatter per language and options: each Intl.DateTimeFormat
// loads the language's calendar data, and lists of dates format hundreds.
const DATE_FORMATS = new Map();

function dateFormat(options) {
  const key = LANG + "|" + JSON.stringify(options);
  let f = DATE_FORMATS.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(LANG, options);
    DATE_FORMATS.set(key, f);
  }
  return f;
}

function fmtWhen(secs) {
  return dateFormat({ dateStyle: "medium", timeStyle: "short" }).format(new Date(secs * 1000));
}

// The same to the second, which tells apart two versions of one minute.
function fmtWhenExact(secs) {
  return dateFormat({ dateStyle: "medium", timeStyle: "medium" }).format(new Date(secs * 1000));
}

// Relative times as Intl.RelativeTimeFormat writes them with numeric
// "auto": a word for now and the nearest days, else a counted phrase, its
// form by the language's plural rule (Polish has three for whole numbers).
const RELATIVE = {
  en: {
    now: "now",
    days: { "-1": "yesterday", 1: "tomorrow" },
    past: (n, form) => `${n} ${form} ago`,
    future: (n, form) => `in ${n} ${form}`,
    forms: { minute: ["minute", "minutes"], hour: ["hour", "hours"], day: ["day", "days"] },
  },
  pt: {
    now: "agora",
    days: { "-2": "anteontem", "-1": "ontem", 1: "amanhã", 2: "depois de amanhã" },
    past: (n, form) => `há ${n} ${form}`,
    future: (n, form) => `em ${n} ${form}`,
    forms: { minute: ["minuto", "minutos"], hour: ["hora", "horas"], day: ["dia", "dias"] },
  },
  es: {
    now: "ahora",
    days: { "-2": "anteayer", "-1": "ayer", 1: "mañana", 2: "pasado mañana" },
    past: (n, form) => `hace ${n} ${form}`,
    future: (n, form) => `dentro de ${n} ${form}`,
    forms: { minute: ["minuto", "minutos"], hour: ["hora", "horas"], day: ["día", "días"] },
  },
  pl: {
    now: "teraz",
    days: { "-2": "przedwczoraj", "-1": "wczoraj", 1: "jutro", 2: "pojutrze" },
    past: (n, form) => `${n} ${form} temu`,
    future: (n, form) => `za ${n} ${form}`,
    forms: {
      minute: ["minutę", "minuty", "minut"],
      hour: ["godzinę", "godziny", "godzin"],
      day: ["dzień", "dni", "dni"],
    },
  },
};

// The form of a whole count: one, else (Polish) few for 2–4 past the teens,
// else the last.
function countForm(forms, digits) {
  if (digits === "1") return forms[0];
  if (forms.length < 3) return forms[1];
  const ten = Number(digits.slice(-2)) % 10;
  const teens = Number(digits.slice(-2)) >= 12 && Number(digits.slice(-2)) <= 14;
  return ten >= 2 && ten <= 4 && !teens ? forms[1] : forms[2];
}

function relativeTime(count, unit) {
  const words = RELATIVE[LANG] || RELATIVE.en;
  if (unit === "day" && Object.prototype.hasOwnProperty.call(words.days, count)) return words.days[count];
  const form = countForm(words.forms[unit], decimalDigits(Math.abs(count))[0]);
  return (count < 0 ? words.past : words.future)(fmtNumber(Math.abs(count), 0), form);
}

function ago(secs) {
  if (!secs) return t("never");
  const s = Math.round(secs - Date.now() / 1000);
  const mag = Math.abs(s);
  const unit = mag >= 86400 ? ["day", 86400] : mag >= 3600 ? ["hour", 3600] : mag >= 60 ? ["minute", 60] : null;
  if (!unit) return (RELATIVE[LANG] || RELATIVE.en).now;
  return relativeTime(Math.floor(s / unit[1] + 0.5), unit[0]);
}
