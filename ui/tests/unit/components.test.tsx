// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ImageThumb, KindBadge, SegmentedControl, Switch } from "../../src/components";

// Picture requests settled by hand, and the holds that displays keep on them.
const pictures = vi.hoisted(() => ({
  pending: new Map<number, (url: string) => void>(),
  holds: new Map<number, number>(),
}));
vi.mock("../../src/lib/images", () => ({
  loadClipImage: (id: number) => new Promise<string>((resolve) => pictures.pending.set(id, resolve)),
  holdClipImage: (id: number) => {
    pictures.holds.set(id, (pictures.holds.get(id) ?? 0) + 1);
    return () => pictures.holds.set(id, pictures.holds.get(id)! - 1);
  },
}));
const held = () => [...pictures.holds].filter(([, n]) => n > 0).map(([id]) => id);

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

describe("ImageThumb", () => {
  it("holds the picture it shows until the next one replaces it, and none once it is gone", async () => {
    const el = mount(<ImageThumb id={1} className="thumb" />);
    await act(async () => pictures.pending.get(1)!("blob:one"));
    expect(el.querySelector("img")!.getAttribute("src")).toBe("blob:one");
    act(() => render(<ImageThumb id={2} className="thumb" />, el));
    expect(el.querySelector("img")!.getAttribute("src")).toBe("blob:one");
    expect(held().sort()).toEqual([1, 2]);
    await act(async () => pictures.pending.get(2)!("blob:two"));
    expect(el.querySelector("img")!.getAttribute("src")).toBe("blob:two");
    expect(held()).toEqual([2]);
    act(() => render(null, el));
    expect(held()).toEqual([]);
  });
});
