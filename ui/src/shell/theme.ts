import { useLayoutEffect } from "preact/hooks";

// The class "dark" on <html> switches the tokens. Applied before paint, so a dark start never
// flashes light.
export function applyTheme(theme: string | undefined): void {
  useLayoutEffect(() => {
    const query = matchMedia("(prefers-color-scheme: dark)");
    const update = () => {
      const dark = theme === "dark" || ((theme === undefined || theme === "system") && query.matches);
      document.documentElement.classList.toggle("dark", dark);
    };
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, [theme]);
}
