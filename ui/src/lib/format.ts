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

// trim() and \s share one definition of white space, the one wanted here.
export function countWords(text: string): number {
  const rest = text.trim();
  return rest ? rest.split(/\s+/).length : 0;
}
