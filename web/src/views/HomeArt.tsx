import { useLayoutEffect, useRef } from "preact/hooks";
import heroUrl from "../assets/aden-citadel-hero.webp";
import { drawHomeArt } from "../dashboard/home-art";
import "./HomeArt.css";

/**
 * The main area's background drawn into a canvas behind its content, at the
 * area's size and again whenever that changes; until it is drawn (or if the
 * art cannot be loaded) the stylesheet's own background shows. The picture
 * is loaded for each drawing and let go once drawn: while an element holds
 * it, the web engine keeps a decoded copy of it (5.5 MB at its size) beside
 * the canvas that already shows it.
 */
export function HomeArt() {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const home = canvas?.parentElement;
    if (!canvas || !home || typeof ResizeObserver !== "function") return;
    let art: HTMLImageElement | null = null;
    let frame = 0;
    const release = () => {
      if (!art) return;
      art.onload = null;
      art.removeAttribute("src");
      art = null;
    };
    const draw = () => {
      frame = 0;
      if (!art || !art.complete || art.naturalWidth === 0) return;
      if (drawHomeArt(canvas, art, home.clientWidth, home.clientHeight, window.devicePixelRatio || 1)) {
        canvas.classList.add("drawn");
      }
      release();
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(draw);
    };
    // A load under way draws at the size of the moment it ends; one that
    // failed leaves the stylesheet's background, and is not tried again.
    const load = () => {
      if (art) return;
      art = new Image();
      art.onload = later;
      art.src = heroUrl;
    };
    const observer = new ResizeObserver(load);
    observer.observe(home);
    return () => {
      observer.disconnect();
      release();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  return <canvas ref={ref} class="home-art" aria-hidden="true" />;
}
