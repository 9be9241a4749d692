// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { KindBadge, SegmentedControl, Switch } from "../../src/components";

let root: HTMLElement;
function mount(node: preact.ComponentChild) {
  root = document.createElement("div");
  document.body.append(root);
  act(() => render(node, root));
  return root;
}
afterEach(() => {
  render(null, root);
  root.remove();
});

describe("Switch", () => {
  it("asks for the opposite and shows only what the caller passes back", () => {
    const onChange = vi.fn();
    const el = mount(<Switch checked={true} onChange={onChange} label="Paste on select" />);
    const button = el.querySelector("button")!;
    expect(button.getAttribute("role")).toBe("switch");
    expect(button.getAttribute("aria-label")).toBe("Paste on select");
    act(() => button.click());
    expect(onChange).toHaveBeenCalledWith(false);
    expect(button.getAttribute("aria-checked")).toBe("true");
  });
});

describe("SegmentedControl", () => {
  it("reports a click on the option already chosen", () => {
    const onChange = vi.fn();
    const options = [
      { value: "system", label: "System" },
      { value: "light", label: "Light" },
      { value: "dark", label: "Dark" },
    ];
    const el = mount(<SegmentedControl value="light" options={options} onChange={onChange} />);
    const buttons = [...el.querySelectorAll("button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["System", "Light", "Dark"]);
    act(() => buttons[1].click());
    act(() => buttons[2].click());
    expect(onChange.mock.calls).toEqual([["light"], ["dark"]]);
  });
});

describe("KindBadge", () => {
  it("fills the square with a colour swatch and falls back to the palette tile without one", () => {
    const swatch = mount(<KindBadge kind="color" swatch="#ff0000" />).firstElementChild as HTMLElement;
    expect(swatch.querySelector("svg")).toBeNull();
    expect(swatch.style.background).toContain("#ff0000");
    render(null, root);
    root.remove();
    const tile = mount(<KindBadge kind="color" swatch="" />).firstElementChild as HTMLElement;
    expect(tile.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
    expect(tile.style.color).toBe("var(--kind-color)");
  });
});
