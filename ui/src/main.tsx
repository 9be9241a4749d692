import "./lib/hiddenEffects";
import { render } from "preact";
import "./styles.css";
import { AppShell } from "./shell/AppShell";

// The text's font is asked for at once, not at the first layout that needs it, which comes only
// once the settings have been answered.
document.fonts?.load('1em "Inter Variable"').catch(() => {});
render(<AppShell />, document.getElementById("root")!);
