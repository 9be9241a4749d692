// Display forms of times and counts, in the "en" locale.

const relative = new Intl.RelativeTimeFormat("en", { numeric: "auto", style: "short" });
const monthDay = new Intl.DateTimeFormat("en", { month: "short", day: "numeric" });
const dateTime = new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" });

// Math.round takes halves toward positive infinity (-44.5 -> -44, 44.5 -> 45), as wanted here.
export function formatRelativeTime(time: number, now: number = Date.now()): string {
  const s = Math.round((time - now) / 1000);
  const a = Math.abs(s);
  if (a < 45) return "now";
  if (a < 3600) return relative.format(Math.round(s / 60), "minute");
  if (a < 86400) return relative.format(Math.round(s / 3600), "hour");
  if (a < 604800) return relative.format(Math.round(s / 86400), "day");
  return monthDay.format(time);
}

export function formatDateTime(time: number): string {
  return dateTime.format(time);
}

// Words are the runs between white space, as trim() and \s define it. Counted in one pass: a
// clip may hold megabytes, which a split would turn into as many strings as it has words.
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isWhiteSpace(text.charCodeAt(i));
    if (!space && !inWord) words++;
    inWord = !space;
  }
  return words;
}

function isWhiteSpace(unit: number): boolean {
  if (unit <= 0x20) return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
  if (unit < 0xa0) return false;
  return (
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  );
}
