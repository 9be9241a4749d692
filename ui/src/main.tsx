import "./lib/hiddenEffects";
import { render } from "preact";
import "./styles.css";
import { AppShell } from "./shell/AppShell";

render(<AppShell />, document.getElementById("root")!);
