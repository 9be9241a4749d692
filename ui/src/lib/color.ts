export interface ColorForms {
  hex: string;
  rgb: string;
}

// The canvas decides what is a colour. A text it refuses leaves the sentinel in place, which
// also rejects #000001 itself: the canvas reports opaque colours as lower-case #rrggbb.
export function parseColor(text: string): ColorForms | null {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return null;
  ctx.fillStyle = "#000001";
  ctx.fillStyle = text.trim();
  if (ctx.fillStyle === "#000001") return null;
  ctx.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
  const hex = ("#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")).toUpperCase();
  const rgb = a === 255 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${(a / 255).toFixed(2)})`;
  return { hex, rgb };
}
