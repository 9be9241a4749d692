// Effects run after the next frame is drawn. A hidden page draws no frames, so its effects would
// each wait for the 100 ms fallback, and the window's first show waits for the page's start-up
// effects (the calls they make and the answers drawn): while the page is hidden they run at once.
import { options } from "preact";

const FRAME_FALLBACK_MS = 100;

// The usual way: after the next frame, or after the fallback time where no frame comes.
function afterNextFrame(callback: () => void) {
  let frame = 0;
  const done = () => {
    clearTimeout(timeout);
    if (frame) cancelAnimationFrame(frame);
    setTimeout(callback);
  };
  const timeout = setTimeout(done, FRAME_FALLBACK_MS);
  if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(done);
}

options.requestAnimationFrame = (callback: () => void) => {
  if (typeof document !== "undefined" && document.visibilityState === "hidden") setTimeout(callback);
  else afterNextFrame(callback);
};
